// Web-authentication attempts: the page goes to the browser, the matching callback comes back once, late
// callbacks of ended attempts are dropped, and no address reaches the log.
#include "quarro/platform/webauth/WebAuthenticator.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/log/Logger.hpp"
#include "quarro/platform/webauth/RecordingBrowserOpener.hpp"
#include "quarro/testing/LogCapture.hpp"

namespace quarro::platform::webauth {
namespace {

using Result = std::expected<std::string, WebAuthError>;

// These tests drive a real WebAuthenticator with a recording browser, an executor that moves only
// when polled, and a captured log. A test starts an attempt through the fixture, calls settle() to
// let the spawned opening run, offers callback URLs, and settles again to receive posted
// completions. Results are filed by attempt index, so a test can tell which attempt completed and
// how often.
constexpr const char* kScheme = "app.quarro";

// `state` is inserted unescaped, so it must be plain query text. The fixed CHALLENGE value gives
// the log test something recognisable to search for.
std::string page(const std::string& state) {
  return "https://signin.example.com/oauth2/authorize?response_type=code&client_id=abc&redirect_uri="
         "app.quarro%3A%2F%2Foauth%2Fcallback&state=" +
         state + "&code_challenge=CHALLENGE&code_challenge_method=S256";
}

std::string callback(const std::string& code, const std::string& state) {
  return "app.quarro://oauth/callback?code=" + code + "&state=" + state;
}

class WebAuthenticatorTest : public ::testing::Test {
 protected:
  // Starts an attempt whose results land in `results[index]`.
  WebAuthSession start(const std::string& url, std::size_t index, const std::string& scheme = kScheme) {
    // The slot is made up front so that a test can check `results[index].empty()` for an attempt
    // that never completes. The callback captures the index, not a reference, because a later
    // resize may move the slots.
    if (results.size() <= index) results.resize(index + 1);
    return authenticator.start(url, scheme,
                               [this, index](Result r) { results[index].push_back(std::move(r)); });
  }
  void settle() {
    // Repeats until a poll runs nothing, since one handler may post another.
    while (main.poll() > 0) {
    }
  }
  std::string logged() const { return log_.text(); }

  // The executor and browser are declared before the authenticator that uses them, so they are
  // destroyed after it.
  dispatch::MainExecutor main;
  RecordingBrowserOpener browser;
  WebAuthenticator authenticator{main.executor(), browser};
  std::vector<std::vector<Result>> results;

 private:
  quarro::testing::LogCapture log_;
};

// Follows one attempt from start to delivery, then checks that neither a repeated redirect nor a
// cancel adds a second result.
TEST_F(WebAuthenticatorTest, OpensThePageAndDeliversTheMatchingCallbackOnce) {
  WebAuthSession session = start(page("S1"), 0);
  settle();
  EXPECT_EQ(browser.opened, std::vector<std::string>{page("S1")});
  EXPECT_TRUE(session.isWaiting());
  EXPECT_TRUE(authenticator.isWaiting());

  EXPECT_TRUE(authenticator.handleCallbackUrl(callback("CODE", "S1")));
  EXPECT_TRUE(results[0].empty()) << "completions are posted, never run inside the hand-off";
  settle();
  ASSERT_EQ(results[0].size(), 1u);
  EXPECT_EQ(results[0][0], callback("CODE", "S1"));
  EXPECT_FALSE(session.isWaiting());

  // The same redirect again (a reloaded page) finds nobody waiting.
  EXPECT_FALSE(authenticator.handleCallbackUrl(callback("CODE", "S1")));
  session.cancel();
  settle();
  EXPECT_EQ(results[0].size(), 1u);
}

TEST_F(WebAuthenticatorTest, OnlyACallbackOfTheGivenSchemeIsTaken) {
  WebAuthSession session = start(page("S1"), 0);
  settle();
  struct Case {
    std::string url;
    bool taken;
  };
  // "app.quarro.evil" begins with the right scheme but is longer. The upper-case URL comes last:
  // its success also shows that the four rejected ones left the attempt waiting.
  for (const auto& c : std::vector<Case>{{"https://signin.example.com/cb?code=X&state=S1", false},
                                         {"app.quarro.evil://oauth/callback?code=X&state=S1", false},
                                         {"not a url at all", false},
                                         {"", false},
                                         {"APP.QUARRO://oauth/callback?code=X&state=S1", true}}) {
    EXPECT_EQ(authenticator.handleCallbackUrl(c.url), c.taken) << c.url;
  }
  settle();
  ASSERT_EQ(results[0].size(), 1u);
  // The URL is delivered as received, with its scheme still in upper case.
  EXPECT_EQ(results[0][0], "APP.QUARRO://oauth/callback?code=X&state=S1");
}

TEST_F(WebAuthenticatorTest, ANewAttemptAbandonsTheOldOneAndItsLateCallbackIsIgnored) {
  WebAuthSession first = start(page("OLD"), 0);
  // Starting the second attempt ends the first and puts "OLD" among the remembered state values.
  WebAuthSession second = start(page("NEW"), 1);
  settle();
  EXPECT_FALSE(first.isWaiting());
  EXPECT_TRUE(second.isWaiting());
  // Abandoning an attempt does not withdraw its page: both were handed to the browser.
  EXPECT_EQ(browser.opened.size(), 2u);

  // The first page's redirect arrives while the second waits: it must not end the second attempt.
  EXPECT_FALSE(authenticator.handleCallbackUrl(callback("OLDCODE", "OLD")));
  EXPECT_TRUE(second.isWaiting());
  EXPECT_TRUE(authenticator.handleCallbackUrl(callback("NEWCODE", "NEW")));
  settle();
  EXPECT_TRUE(results[0].empty()) << "an abandoned attempt never completes";
  ASSERT_EQ(results[1].size(), 1u);
  EXPECT_EQ(results[1][0], callback("NEWCODE", "NEW"));
}

TEST_F(WebAuthenticatorTest, ACallbackWithoutTheWaitingStateIsDroppedAndTheWaitGoesOn) {
  WebAuthSession session = start(page("S1"), 0);
  settle();
  // The waiting state is "S1". A missing query, a bare "state" and an error reply without state
  // all count as no value; "state=" is an empty value; and in "state=forged&state=S1" the first
  // item decides. None of them equals "S1".
  for (const std::string& forged :
       {callback("EVIL", "forged"), std::string("app.quarro://oauth/callback"),
        std::string("app.quarro://oauth/callback?code=EVIL"),
        std::string("app.quarro://oauth/callback?code=EVIL&state"),
        std::string("app.quarro://oauth/callback?code=EVIL&state="),
        std::string("app.quarro://oauth/callback?state=forged&state=S1&code=EVIL"),
        std::string("app.quarro://oauth/callback?error=access_denied")}) {
    EXPECT_FALSE(authenticator.handleCallbackUrl(forged)) << forged;
    EXPECT_TRUE(session.isWaiting()) << forged;
  }
  settle();
  EXPECT_TRUE(results[0].empty());
  EXPECT_NE(logged().find("ignored a sign-in callback that is not the waiting sign-in's"), std::string::npos);
  // Rejected callbacks are logged without their content, so the forged code must not show up.
  EXPECT_EQ(logged().find("EVIL"), std::string::npos) << logged();

  // The real callback still succeeds after all the forged ones, which is the point of not ending
  // the wait.
  EXPECT_TRUE(authenticator.handleCallbackUrl(callback("CODE", "S1")));
  settle();
  ASSERT_EQ(results[0].size(), 1u);
  EXPECT_EQ(results[0][0], callback("CODE", "S1"));

  // A page without a state value of its own takes the first callback of its scheme.
  WebAuthSession stateless = start("https://signin.example.com/oauth2/authorize?response_type=code", 1);
  settle();
  // "anything" passes because the page had no state to compare and no ended attempt used that
  // value; "S1" would be refused here as a late callback.
  EXPECT_TRUE(authenticator.handleCallbackUrl(callback("CODE", "anything")));
}

TEST_F(WebAuthenticatorTest, DroppingTheHandleAbandonsTheAttempt) {
  {
    // The handle's scope ends before the callback arrives, so its destructor abandons the attempt.
    WebAuthSession session = start(page("S1"), 0);
    settle();
  }
  EXPECT_FALSE(authenticator.isWaiting());
  EXPECT_FALSE(authenticator.handleCallbackUrl(callback("CODE", "S1")));
  settle();
  EXPECT_TRUE(results[0].empty());

  // Replacing a handle by assignment abandons the attempt it held.
  WebAuthSession session = start(page("S2"), 1);
  // The empty handle on the right brings no attempt; the assignment only ends the one for "S2".
  session = WebAuthSession();
  EXPECT_FALSE(authenticator.isWaiting());
}

TEST_F(WebAuthenticatorTest, CancelCompletesOnceWithCancelledAndLateCallbacksAreIgnored) {
  WebAuthSession session = start(page("S1"), 0);
  settle();
  session.cancel();
  // The second cancel finds the attempt already ended and must not post another completion.
  session.cancel();
  EXPECT_FALSE(authenticator.handleCallbackUrl(callback("CODE", "S1")));
  settle();
  ASSERT_EQ(results[0].size(), 1u);
  ASSERT_FALSE(results[0][0]);
  EXPECT_EQ(results[0][0].error().code, WebAuthErrorCode::cancelled);
}

// Each refusal must still arrive as a posted completion, with the handle no longer waiting and the
// browser untouched.
TEST_F(WebAuthenticatorTest, RefusesPagesThatAreNotHttpsWithoutOpeningThem) {
  std::size_t index = 0;
  // The cases cover a wrong scheme, a local file, a script, an https URL with an empty host, and
  // text that a command-line opener could take for an option.
  for (const std::string& url :
       {std::string("http://signin.example.com/oauth2/authorize?state=S"), std::string("file:///etc/passwd"),
        std::string("javascript:alert(1)"), std::string("https:///no-host"), std::string("--help")}) {
    WebAuthSession session = start(url, index);
    settle();
    ASSERT_EQ(results[index].size(), 1u) << url;
    ASSERT_FALSE(results[index][0]) << url;
    EXPECT_EQ(results[index][0].error().code, WebAuthErrorCode::invalidRequest) << url;
    EXPECT_FALSE(session.isWaiting());
    ++index;
  }
  // The page itself is acceptable here; the spaces in the callback scheme cause the refusal.
  WebAuthSession badScheme = start(page("S"), index, "not a scheme");
  settle();
  EXPECT_EQ(results[index][0].error().code, WebAuthErrorCode::invalidRequest);
  EXPECT_TRUE(browser.opened.empty());
}

TEST_F(WebAuthenticatorTest, ABrowserThatCannotBeOpenedEndsTheAttempt) {
  // Set before the start, because the recording browser returns this answer when its coroutine
  // runs in settle().
  browser.answer = std::unexpected(WebAuthError{WebAuthErrorCode::browserUnavailable, "no browser"});
  WebAuthSession session = start(page("S1"), 0);
  settle();
  ASSERT_EQ(results[0].size(), 1u);
  EXPECT_EQ(results[0][0].error().code, WebAuthErrorCode::browserUnavailable);
  // The failure ended the attempt, so even a callback with the right state finds nobody waiting.
  EXPECT_FALSE(authenticator.handleCallbackUrl(callback("CODE", "S1")));
}

TEST_F(WebAuthenticatorTest, NoAddressCodeOrStateReachesTheLog) {
  WebAuthSession first = start(page("STATE-ONE"), 0);
  WebAuthSession second = start(page("STATE-TWO"), 1);
  settle();
  // The four calls take different paths: a late callback of the first attempt, the accepted one of
  // the second, then two that arrive with nobody waiting, the last with its token in the fragment.
  authenticator.handleCallbackUrl(callback("CODE-ONE-SECRET", "STATE-ONE"));
  authenticator.handleCallbackUrl(callback("CODE-TWO-SECRET", "STATE-TWO"));
  authenticator.handleCallbackUrl(callback("CODE-THREE-SECRET", "STATE-THREE"));
  authenticator.handleCallbackUrl("app.quarro://oauth/callback#access_token=TOKEN-SECRET");
  settle();
  std::string lines = logged();
  // Proves that the capture works; on an empty log the checks below would pass without meaning
  // anything.
  EXPECT_NE(lines.find("sign-in callback received"), std::string::npos) << lines;
  // Prefixes such as "CODE-" cover all the values used above. "app.quarro:" has its colon so that
  // it does not match the logger's name, "app.quarro.webauth".
  for (const char* secret : {"CODE-", "STATE-", "TOKEN-SECRET", "CHALLENGE", "code=", "app.quarro:"}) {
    EXPECT_EQ(lines.find(secret), std::string::npos) << secret << " in:\n" << lines;
  }
}

}  // namespace
}  // namespace quarro::platform::webauth
