// The account models on the app's real signed-in session, signed in through the fake sign-in service: the
// e-mail change reaches the session's claims and signing out everywhere ends the session here.
#include <gtest/gtest.h>

#include "quarro/testing/FakeDeviceSessions.hpp"
#include "quarro/testing/FakeUserPool.hpp"

#include "account/DevicesViewModel.hpp"
#include "account/EmailChangeViewModel.hpp"
#include "account/SignedInAccount.hpp"
#include "auth/tests/AuthSessionTestSupport.hpp"

namespace quarro::app {
namespace {

// Adds a user pool to the sign-in world of the base class. The account models then work on a
// session that came from a real launch and sign-in, with the account test harness left out.
class SignedInAccountTest : public testing_support::AuthWorld {
 protected:
  quarro::testing::FakeUserPool pool{{.certificates = certs}};
  // The comma expression starts the pool while the fixture is being built, so its endpoint is
  // ready when a test asks for services. It must stay below the pool, as members are initialised
  // in the order they are declared.
  bool poolStarted = (pool.start(), true);

  AccountServices services() {
    AccountServices s;
    s.clients.session = urlSession(http);
    s.userPoolEndpoint = pool.endpoint();
    // The address is captured by value, and the function returns it whatever argument it is given.
    s.clients.baseUrl = [url = orchestrator.baseUrl()](std::optional<std::string_view>) { return url; };
    return s;
  }
};

TEST_F(SignedInAccountTest, AConfirmedEmailChangeShowsInTheSessionsClaims) {
  auto session = launch();
  signIn(*session);
  ASSERT_TRUE(*session->isSignedIn);
  // The pool knows its users by access token, so this user can be added only once signing in has
  // produced one.
  pool.addUser(*token(*session), {.sub = "sub-1", .email = "ada@example.com", .password = "pass-word-1"});
  auto account = std::make_shared<SignedInAccount>(*session);
  EXPECT_EQ(account->email(), "ada@example.com");

  EmailChangeViewModel model(services());
  model.newEmail = std::string("ada@new.example");
  // sendCode gives no result, so a small coroutine wraps it and returns true for awaitOn. The
  // lambda holds its captures by reference and lives until the end of this statement, which is
  // where the waiting is done.
  testing_support::awaitOn(main, [&]() -> platform::dispatch::Async<bool> {
    co_await model.sendCode(account);
    co_return true;
  }());
  ASSERT_EQ(*model.step, EmailChangeViewModel::Step::enterCode) << model.error->value_or("");
  model.code = pool.emailCode(*token(*session)).value_or("");
  // The tokens issued from now on carry the confirmed address.
  signin.setClaims({{"sub", "sub-1"}, {"email", "ada@new.example"}, {"name", "Ada Lovelace"}});
  EXPECT_TRUE(testing_support::awaitOn(main, model.confirm(account)));
  // The old address was read from the same session before, so confirming must have led to newly
  // issued tokens whose claims were taken over.
  EXPECT_EQ(*session->email, "ada@new.example");
  EXPECT_EQ(account->email(), "ada@new.example");
}

// Runs signOutAll through the real session, so the end of the sign-in is seen in isSignedIn and
// not in a recorded call.
TEST_F(SignedInAccountTest, SigningOutEverywhereEndsTheSessionHere) {
  quarro::testing::FakeDeviceSessions devices(orchestrator);
  devices.add({{"id", "d-1"}, {"label", "This computer"}, {"current", true}});
  auto session = launch();
  signIn(*session);
  auto account = std::make_shared<SignedInAccount>(*session);
  DevicesViewModel model(services());
  testing_support::awaitOn(main, [&]() -> platform::dispatch::Async<bool> {
    co_await model.signOutAll(account);
    co_return true;
  }());
  EXPECT_EQ(*model.error, std::nullopt);
  EXPECT_FALSE(*session->isSignedIn);
  // Lets work left over from the sign-out run before the recorded calls are searched.
  settle();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "tool"), calls.end());
}

}  // namespace
}  // namespace quarro::app
