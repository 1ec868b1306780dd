// The xdg-open opener against stand-in programs: what it passes, how it reads the exit status, and that a
// browser left running does not hold the call open.
#include "quarro/platform/webauth/XdgBrowserOpener.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/Task.hpp"
#include "quarro/testing/TempDir.hpp"

namespace quarro::platform::webauth {
namespace {

using Outcome = std::expected<void, WebAuthError>;

// These tests run XdgBrowserOpener against a real child process: a shell script written to a
// temporary folder, which records its arguments and exits with a chosen status. The fixture's
// open() spawns the call and turns the main executor until an outcome arrives or 30 seconds pass.
// What the script left in the folder then shows whether and how it was started.
class XdgBrowserOpenerTest : public ::testing::Test {
 protected:
  // A stand-in for xdg-open: records its arguments, runs `extra`, ends with `status`.
  std::string program(int status, const std::string& extra = "") {
    auto path = folder.path() / "xdg-open";
    // Each argument is printed on its own line, so a URL split in two would show as two lines. The
    // file name is fixed, so a later call replaces the earlier script.
    std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (folder.path() / "arguments").string()
                        << "'\n"
                        << extra << "\nexit " << status << "\n";
    ::chmod(path.c_str(), 0755);
    return path.string();
  }
  // Gives an empty string when the script never ran.
  std::string arguments() const {
    std::ifstream in(folder.path() / "arguments");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::optional<Outcome> open(XdgBrowserOpener& opener, const std::string& url) {
    std::optional<Outcome> outcome;
    dispatch::spawn(main.executor(), [&]() -> dispatch::Async<void> { outcome = co_await opener.open(url); });
    // An empty optional returned from here means that the call did not finish in time.
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!outcome && std::chrono::steady_clock::now() < giveUp) {
      main.runUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
    }
    return outcome;
  }

  quarro::testing::TempDir folder{"quarro-webauth"};
  dispatch::MainExecutor main;
};

TEST_F(XdgBrowserOpenerTest, PassesTheUrlAsTheOneArgument) {
  XdgBrowserOpener opener(program(0));
  // The quote, "$(", "&" and ";" would all mean something to a shell; the URL has to arrive
  // unchanged.
  const std::string url = "https://signin.example.com/oauth2/authorize?state=a'b&x=$(touch+pwned);ls";
  auto outcome = open(opener, url);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(*outcome);
  EXPECT_EQ(arguments(), url + "\n");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "pwned"));
}

TEST_F(XdgBrowserOpenerTest, ABrowserLeftRunningDoesNotHoldTheCallOpen) {
  auto pidFile = (folder.path() / "browser.pid").string();
  // The script leaves a 60-second sleep behind as the "browser" and exits at once. Waiting for
  // that sleep would outlast the 30-second limit and leave no outcome.
  XdgBrowserOpener opener(program(0, "sleep 60 & echo $! > '" + pidFile + "'"));
  auto outcome = open(opener, "https://signin.example.com/");
  std::ifstream pid(pidFile);
  int browser = 0;
  // Done before the assertions, since a failing ASSERT_TRUE returns and would leave the sleep
  // running.
  if (pid >> browser && browser > 0) ::kill(browser, SIGTERM);
  ASSERT_TRUE(outcome) << "open() waited for the browser";
  EXPECT_TRUE(*outcome);
}

TEST_F(XdgBrowserOpenerTest, AFailedOrMissingOpenerIsBrowserUnavailable) {
  XdgBrowserOpener failing(program(3));
  auto failed = open(failing, "https://signin.example.com/");
  ASSERT_TRUE(failed);
  ASSERT_FALSE(*failed);
  EXPECT_EQ(failed->error().code, WebAuthErrorCode::browserUnavailable);
  EXPECT_NE(failed->error().message.find("status 3"), std::string::npos) << failed->error().message;

  // Here there is no program to start, rather than one that ends badly; callers get the same error
  // code for both.
  XdgBrowserOpener missing((folder.path() / "no-such-program").string());
  auto none = open(missing, "https://signin.example.com/");
  ASSERT_TRUE(none);
  ASSERT_FALSE(*none);
  EXPECT_EQ(none->error().code, WebAuthErrorCode::browserUnavailable);
}

TEST_F(XdgBrowserOpenerTest, RefusesAnythingButHttpsWithoutStartingTheProgram) {
  XdgBrowserOpener opener(program(0));
  for (const char* url : {"http://example.com/", "file:///etc/passwd", "-h", "mailto:a@example.com",
                          "https://", "app.quarro://oauth/callback"}) {
    auto outcome = open(opener, url);
    ASSERT_TRUE(outcome) << url;
    ASSERT_FALSE(*outcome) << url;
    EXPECT_EQ(outcome->error().code, WebAuthErrorCode::invalidRequest) << url;
  }
  // The script writes this file first, so its absence shows that the script was never started.
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "arguments"));
}

}  // namespace
}  // namespace quarro::platform::webauth
