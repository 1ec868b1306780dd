#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "quarro/platform/desktop/BundledTool.hpp"
#include "quarro/platform/ui/UrlSchemeHandoff.hpp"
#include "quarro/platform/webauth/XdgBrowserOpener.hpp"
#include "quarro/testing/LogCapture.hpp"

#include "auth/tests/AuthSessionTestSupport.hpp"
#include "orchestrator/AnalyticsIdentity.hpp"
#include "shell/SignOutWiring.hpp"
#include "terminal/TerminalAccess.hpp"

namespace quarro::app {
namespace {

using namespace std::chrono_literals;
using quarro::testing::LogCapture;
using testing_support::driveUntil;

class SignOutWiringTest : public testing_support::AuthWorld {
 protected:
  // The names of the events still waiting in the analytics queue, in queue order.
  std::vector<std::string> queuedNames() {
    std::vector<std::string> names;
    for (const auto& e : analytics.queuedEvents()) names.push_back(e.name);
    return names;
  }
};

// Puts a folder first on PATH for the life of the object.
class PathFirst {
 public:
  // The old value is copied into a string before setenv, which may invalidate the pointer getenv
  // returned. The change applies to the whole process and to the children it starts, until the
  // destructor puts the old value back.
  explicit PathFirst(const std::filesystem::path& folder)
      : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    ::setenv("PATH", (folder.string() + ":" + old_).c_str(), 1);
  }
  ~PathFirst() { ::setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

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
  // Read now, because sign-out clears the store; the push step has to receive this very token.
  auto access = stored()->access;

  session->signOut(true);
  // One comparison covers the order, the token and that each step ran once. Push comes first,
  // since it is the step that needs the token.
  EXPECT_EQ(steps, (std::vector<std::string>{"push " + access, "tool", "tunnels"}));
  EXPECT_FALSE(stored());

  // A session that is no longer valid ends the same way, without a user's sign-out.
  steps.clear();
  signIn(*session);
  ASSERT_TRUE(*session->isSignedIn);
  // The second sign-in stored its own token, so the earlier value no longer serves as the
  // expectation.
  access = stored()->access;
  session->signOut(false);
  EXPECT_EQ(steps, (std::vector<std::string>{"push " + access, "tool", "tunnels"}));
}

TEST_F(SignOutWiringTest, SignInThroughTheBrowserAndSignOutWithTheTool) {
  // The browser stand-in, first on PATH whatever the machine has as xdg-open: it follows the sign-in page's
  // redirect and hands the callback to this app over the URL hand-off socket.
  auto bin = dir.path() / "bin";
  // A socket inside the test's folder, so the hand-off cannot meet that of an app running on the
  // same machine.
  auto socket = dir.path() / "run" / "url-handoff.sock";
  std::filesystem::create_directories(bin);
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '"
                                  << (dir.path() / "opened").string() << "'\nexec '" << QUARRO_BINARY_DIR
                                  << "/bin/quarro_fake_browser' '" << certs.caPemFile << "' '"
                                  << socket.string() << "' \"$1\"\n";
  ::chmod((bin / "xdg-open").c_str(), 0755);
  PathFirst path(bin);

  platform::webauth::XdgBrowserOpener xdg;
  platform::webauth::WebAuthenticator desktopWebAuth(main.executor(), xdg);
  // The callback refers to `desktopWebAuth`, so the listener is declared after it and goes away
  // first.
  auto handoff = platform::ui::UrlSchemeHandoff::listen(
      main.context(), [&](const std::string& url) { desktopWebAuth.handleCallbackUrl(url); }, socket);
  ASSERT_TRUE(handoff) << handoff.error();

  // The tool beside the app, signed in on its own, in a home of its own.
  auto home = dir.path() / "home";
  auto credentials = home / ".quarro" / "cli" / "credentials.json";
  std::filesystem::create_directories(credentials.parent_path());
  // The content does not matter here: the file's disappearance is the proof that the tool really
  // ran and signed out.
  std::ofstream(credentials) << "{}";
  auto tool = platform::desktop::bundledTool(std::filesystem::path(QUARRO_BINARY_DIR) / "bin");
  ASSERT_TRUE(tool);
  // Kept outside the callback that fills it, so the run outlives signOut and the test can wait for
  // it.
  platform::dispatch::Task toolRun;

  auto env = environment();
  env.webAuth = desktopWebAuth;
  env.signOutTool = [&] {
    auto toolEnv = AnalyticsIdentity::cliEnvironment(false);
    // Points the tool at the test's home folder, so it never touches the credentials of whoever
    // runs the tests.
    toolEnv["HOME"] = home.string();
    toolRun = TerminalAccess::signOut(tool, toolEnv, main);
  };
  // Started before the launch, so the log of the whole sign-in, refresh and sign-out is caught.
  LogCapture log;
  auto session = launch(std::move(env));
  EXPECT_FALSE(*session->isSignedIn);

  session->signIn();
  // Waiting for an error as well ends a failed sign-in at once, and the next line then prints its
  // reason.
  ASSERT_TRUE(driveUntil(main, [&] { return *session->isSignedIn || session->lastError->has_value(); }));
  ASSERT_TRUE(*session->isSignedIn) << session->lastError->value_or("");
  EXPECT_EQ(*session->subject, "sub-1");
  EXPECT_EQ(*session->email, "ada@example.com");
  EXPECT_EQ(*session->displayName, "Ada Lovelace");
  EXPECT_EQ(*session->provider, SignInProvider::emailPassword());
  auto saved = stored();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->access, signin.accessTokens().back());
  EXPECT_EQ(saved->refresh, signin.refreshTokens().back());
  // Exact equality works because the clock moves only when the test advances it.
  EXPECT_EQ(saved->expiresAt, clock.wallNow() + 3600s);
  EXPECT_EQ(queuedNames(), std::vector<std::string>{"sign_in"});
  std::ifstream opened(dir.path() / "opened");
  std::string page;
  std::getline(opened, page);
  EXPECT_TRUE(page.starts_with("https://" + signin.domain() + "/oauth2/authorize?response_type=code&"))
      << page;

  // Exactly the token's lifetime, which brings the clock to `expiresAt`. Asking for a token now
  // has to yield the newest one the service issued.
  clock.advance(3600s);
  auto refreshed = token(*session);
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(*refreshed, signin.accessTokens().back());

  session->signOut(true);
  // `toolRun` stays empty until the sign-out step has started the tool, so both its existence and
  // its end are awaited.
  ASSERT_TRUE(driveUntil(main, [&] { return toolRun && toolRun.isFinished(); }));
  EXPECT_FALSE(std::filesystem::exists(credentials)) << "the tool signed itself out";
  EXPECT_FALSE(*session->isSignedIn);

  // Tokens, codes and callback addresses never reach a log.
  auto lines = log.text();
  // Comes first because an empty capture would pass every check below that something is absent.
  EXPECT_NE(lines.find("signed in"), std::string::npos) << lines;
  // All tokens ever issued, including the ones the refresh replaced, not just the last pair.
  std::vector<std::string> secrets = signin.accessTokens();
  for (const auto& r : signin.refreshTokens()) secrets.push_back(r);
  for (const auto& c : signin.codes()) secrets.push_back(c);
  // The question mark limits this to addresses that carry a query, which is where the code
  // travels.
  secrets.push_back("oauth/callback?");
  for (const auto& secret : secrets) EXPECT_EQ(lines.find(secret), std::string::npos) << secret;
}

}  // namespace
}  // namespace quarro::app
