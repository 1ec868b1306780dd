#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "auth/tests/AuthSessionTestSupport.hpp"
#include "shell/SignOutWiring.hpp"

namespace quarro::app {
namespace {

class SignOutWiringTest : public testing_support::AuthWorld {};

TEST_F(SignOutWiringTest, SignOutUnregistersPushWithTheTokenThenSignsTheToolOutThenClosesTunnels) {
  std::vector<std::string> steps;
  auto env = withSignOutSteps(
      environment(),
      SignOutSteps{
          .unregisterPush = [&](const std::string& token) { steps.push_back("push " + token); },
          .signOutTool = [&] { steps.push_back("tool"); },
          .closeTunnels = [&] { steps.push_back("tunnels"); },
      });
  auto session = launch(std::move(env));
  signIn(*session);
  ASSERT_TRUE(*session->isSignedIn);
  auto access = stored()->access;

  session->signOut(true);
  EXPECT_EQ(steps, (std::vector<std::string>{"push " + access, "tool", "tunnels"}));
  EXPECT_FALSE(stored());

  // A session that is no longer valid ends the same way, without a user's sign-out.
  steps.clear();
  signIn(*session);
  ASSERT_TRUE(*session->isSignedIn);
  access = stored()->access;
  session->signOut(false);
  EXPECT_EQ(steps, (std::vector<std::string>{"push " + access, "tool", "tunnels"}));
}

}  // namespace
}  // namespace quarro::app
