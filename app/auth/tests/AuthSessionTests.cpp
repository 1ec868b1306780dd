// The signed-in session against the fake sign-in service over real sockets, in virtual time: signing in
// (through a browser stand-in and the URL hand-off, and through scripted callbacks), restoring after a
// restart, refreshing, signing out, and the answers that must not sign anybody in or out.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>

#include <nlohmann/json.hpp>
#include "quarro/platform/dispatch/TaskGroup.hpp"
#include "quarro/platform/log/Logger.hpp"
#include "quarro/platform/ui/UrlSchemeHandoff.hpp"
#include "quarro/testing/LogCapture.hpp"

#include "auth/tests/AuthSessionTestSupport.hpp"

namespace quarro::app {
namespace {

using namespace std::chrono_literals;
using quarro::testing::Reply;
using testing_support::awaitOn;
using testing_support::driveUntil;

class AuthSessionTest : public testing_support::AuthWorld {
 protected:
  // Sees only what still waits in the queue: events that a flush or a sign-out has taken no longer
  // show here.
  std::vector<std::string> queuedNames() {
    std::vector<std::string> names;
    for (const auto& e : analytics.queuedEvents()) names.push_back(e.name);
    return names;
  }
};

using quarro::testing::LogCapture;

// The keychain and the token store belong to the fixture and outlive the first session, so the
// second one finds its tokens as the app would after a restart.
TEST_F(AuthSessionTest, RestoreAfterARestartThenRefreshOnFirstUse) {
  {
    auto first = launch();
    signIn(*first);
    ASSERT_TRUE(*first->isSignedIn);
  }
  auto firstRefresh = stored()->refresh;
  // Tokens here live 3600 s, so two hours leave the access token long dead and the first use has
  // to refresh.
  clock.advance(2h);  // the stored access token has expired

  // Built directly, not through launch(), which would run the loop until the restore had ended and
  // leave nothing to observe of a call made during it.
  auto restarted = std::make_unique<AuthSession>(environment());
  EXPECT_TRUE(*restarted->isRestoring);
  // Asked during the restore, it waits for it and answers from the restored bundle (refreshed).
  auto answer = token(*restarted);
  EXPECT_FALSE(*restarted->isRestoring);
  EXPECT_TRUE(*restarted->isSignedIn);
  EXPECT_EQ(*restarted->displayName, "Ada Lovelace");
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, signin.accessTokens().back());
  EXPECT_EQ(signin.tokenRequests("refresh_token"), 1);
  EXPECT_EQ(stored()->refresh, firstRefresh) << "a refresh answer without a refresh token keeps the old one";
  EXPECT_EQ(awaitOn(main, restarted->currentRefreshToken()), firstRefresh);
}

// Pins the refresh margin on both sides. At 3600 - 31 = 3569 s the token has 31 s left and is
// handed out unchanged; one second later it has 30 s left and is replaced.
TEST_F(AuthSessionTest, RefreshesAtThirtySecondsBeforeExpiryNotThirtyOne) {
  auto session = launch();
  signIn(*session);
  auto first = signin.accessTokens().back();
  clock.advance(3600s - 31s);
  EXPECT_EQ(token(*session), first);
  EXPECT_EQ(signin.tokenRequests("refresh_token"), 0);
  clock.advance(1s);
  auto second = token(*session);
  EXPECT_EQ(signin.tokenRequests("refresh_token"), 1);
  ASSERT_TRUE(second);
  EXPECT_NE(*second, first);
  EXPECT_EQ(stored()->access, *second);
  // Virtual time stands still while the refresh runs, so the new expiry can be compared exactly
  // instead of within a tolerance.
  EXPECT_EQ(stored()->expiresAt, clock.wallNow() + 3600s);
}

TEST_F(AuthSessionTest, ConcurrentCallersShareOneRefresh) {
  auto session = launch();
  signIn(*session);
  clock.advance(1h);
  // The 150 ms delay keeps the first refresh unanswered while the other callers ask, so they have
  // one in flight to join.
  signin.setTokenReply(
      Reply{200,
            {{"Content-Type", "application/json"}},
            nlohmann::json{{"access_token", "shared-access"},
                           {"id_token", quarro::testing::FakeSignIn::idToken({{"sub", "sub-1"}})},
                           {"expires_in", 3600}}
                .dump(),
            150ms});
  std::vector<std::optional<std::string>> answers;
  for (int i = 0; i < 3; ++i) {
    // The tasks hold references to `answers` and `session`, so the test has to wait for all three
    // before it leaves this scope.
    platform::dispatch::spawn(main.executor(), [&]() -> platform::dispatch::Async<void> {
      answers.push_back(co_await session->validAccessToken());
    });
  }
  ASSERT_TRUE(driveUntil(main, [&] { return answers.size() == 3; }));
  for (const auto& a : answers) EXPECT_EQ(a, "shared-access");
  std::size_t refreshes = 0;
  // Adds 1 for a token request with the refresh grant and 0 for anything else, which leaves out
  // the authorize request and the code exchange of the sign-in.
  for (const auto& r : signin.requests())
    refreshes += r.path == "/oauth2/token" && r.body.find("grant_type=refresh_token") != std::string::npos;
  EXPECT_EQ(refreshes, 1u);
}

// Answers code exchanges at once and holds every refresh until released, so a test can act while a refresh
// is in flight.
class HeldRefreshes {
 public:
  // The handler reaches the counter and the gate through `this`, so the object has to be alive
  // whenever a token request can arrive.
  HeldRefreshes(quarro::testing::FakeSignIn& signin, Reply refreshReply) {
    signin.server().route(
        "POST", "/oauth2/token", [this, refreshReply](const quarro::testing::RecordedRequest& r) -> Reply {
          // A token request without the refresh grant is the sign-in's code exchange. It must not
          // be held, or no test could get a session signed in to refresh.
          if (r.body.find("grant_type=refresh_token") == std::string::npos) {
            return Reply{
                200,
                {{"Content-Type", "application/json"}},
                nlohmann::json{{"access_token", "first"},
                               {"refresh_token", "refresh-1"},
                               {"id_token", quarro::testing::FakeSignIn::idToken({{"sub", "sub-1"}})},
                               {"expires_in", 3600}}
                    .dump()};
          }
          // Counted before the wait, so a test that sees arrived() == 1 knows the request is at
          // the server and still unanswered.
          ++arrived_;
          gate_.wait();
          return refreshReply;
        });
  }
  ~HeldRefreshes() { release(); }  // never leaves the server's thread waiting
  int arrived() const { return arrived_.load(); }
  // May be called more than once: a test releases, then the destructor does so again. Only the
  // first call sets the promise, because setting it twice throws.
  void release() {
    if (!released_.exchange(true)) opened_.set_value();
  }

 private:
  // Atomic because the handler counts on the server's thread while the test reads on its own.
  std::atomic<int> arrived_{0};
  std::atomic<bool> released_{false};
  std::promise<void> opened_;
  // Shared so that several held refreshes can wait on the one promise; once it is set, later
  // refreshes pass straight through. It is built from `opened_`, so it must stay declared after
  // it.
  std::shared_future<void> gate_{opened_.get_future().share()};
};

TEST_F(AuthSessionTest, AJoinedRefreshEndsTheWayItsStrictestCallerNeeds) {
  // A profile refresh never signs out, a token request does on refusal; whichever starts the one refresh,
  // a refusal signs out once a token request has joined it, and a success answers both.
  struct Case {
    const char* name;
    bool profileFirst;
    Reply reply;
    bool signedOut;
  } cases[] = {
      {"profile, then token; refused", true, {400, {}, R"({"error":"invalid_grant"})"}, true},
      {"token, then profile; refused", false, {400, {}, R"({"error":"invalid_grant"})"}, true},
      {"profile, then token; granted",
       true,
       {200,
        {{"Content-Type", "application/json"}},
        nlohmann::json{{"access_token", "joined"},
                       {"id_token", quarro::testing::FakeSignIn::idToken({{"sub", "sub-1"}})},
                       {"expires_in", 3600}}
            .dump()},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a closed gate of its own. Declared before the session, it is destroyed after
    // it, and its destructor opens the gate even when an assertion leaves the loop early.
    HeldRefreshes refresh(signin, c.reply);
    auto session = launch();
    signIn(*session);
    ASSERT_TRUE(*session->isSignedIn);
    clock.advance(1h);
    // The outer optional says whether the call has returned, the inner one is what it returned. An
    // empty inner value is a real answer, \"no token\", and must not be mistaken for still
    // waiting.
    std::optional<std::optional<std::string>> tokenAnswer;
    bool profileDone = false;
    auto startProfile = [&] {
      platform::dispatch::spawn(main.executor(), [&]() -> platform::dispatch::Async<void> {
        co_await session->refreshProfile();
        profileDone = true;
      });
    };
    auto startToken = [&] {
      platform::dispatch::spawn(main.executor(), [&]() -> platform::dispatch::Async<void> {
        tokenAnswer = co_await session->validAccessToken();
      });
    };
    if (c.profileFirst) {
      startProfile();
    } else {
      startToken();
    }
    // The second caller starts only once the first one's refresh is at the server. That fixes who
    // started it and makes the other a joiner.
    ASSERT_TRUE(driveUntil(main, [&] { return refresh.arrived() == 1; }));
    if (c.profileFirst) {
      startToken();
    } else {
      startProfile();
    }
    // The condition is never true, so this simply runs the loop for 20 ms of real time: enough for
    // the second caller to join, or to show itself by sending a refresh of its own.
    driveUntil(
        main, [] { return false; }, 20ms);
    EXPECT_FALSE(tokenAnswer.has_value() || profileDone) << "both wait for the refresh in flight";
    refresh.release();
    ASSERT_TRUE(driveUntil(main, [&] { return tokenAnswer.has_value() && profileDone; }));
    // The gate also counts refreshes it lets through after the release, so a second one sent by
    // the joiner would make this 2.
    EXPECT_EQ(refresh.arrived(), 1) << "one refresh for both callers";
    // In the first case the profile refresh started the request and would have kept the session by
    // itself; the token request that joined is what turns the refusal into a sign-out.
    EXPECT_EQ(!*session->isSignedIn, c.signedOut);
    EXPECT_EQ(*tokenAnswer, c.signedOut ? std::nullopt : std::optional<std::string>("joined"));
    // The cases share one keychain. Without this the next launch would restore the tokens of this
    // case instead of starting signed out.
    session->signOut(false);
    settle();
  }
}

// A 400 with invalid_grant or a 401 ends the session and answers the caller with no token. A 503,
// a 429, a dropped connection or a 200 without tokens proves nothing about the refresh token, so
// the session stays and the caller keeps waiting.
TEST_F(AuthSessionTest, OnlyARefusedRefreshTokenSignsOut) {
  struct Case {
    const char* name;
    Reply reply;
    bool signedOut;
  } cases[] = {
      {"invalid grant", {400, {}, R"({"error":"invalid_grant"})"}, true},
      {"unauthorized", {401, {}, ""}, true},
      {"server error", {503, {}, ""}, false},
      {"rate limited", {429, {}, ""}, false},
      {"network", {.closeWithoutReply = true}, false},
      {"unreadable", {200, {}, "{}"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case ends with a 400 set for token requests, which would make this sign-in
    // fail. Clearing it brings back the fake's own answers.
    signin.setTokenReply(std::nullopt);
    auto session = launch();
    signIn(*session);
    ASSERT_TRUE(*session->isSignedIn);
    analytics.sessionEnded(std::nullopt);  // start each case with an empty queue
    calls.clear();
    clock.advance(1h);
    signin.setTokenReply(c.reply);
    std::optional<std::optional<std::string>> answer;
    platform::dispatch::spawn(main.executor(), [&]() -> platform::dispatch::Async<void> {
      answer = co_await session->validAccessToken();
    });
    if (c.signedOut) {
      ASSERT_TRUE(driveUntil(main, [&] { return answer.has_value(); }));
      EXPECT_EQ(*answer, std::nullopt);
    } else {
      // A kept session gives its caller no answer to wait for, so the unreachable flag is the sign
      // that the first attempt has come back and failed.
      ASSERT_TRUE(driveUntil(main, [&] { return *session->serviceUnreachable; }));
      EXPECT_FALSE(answer.has_value()) << "the caller waits for a refresh that works";
    }
    EXPECT_EQ(!*session->isSignedIn, c.signedOut);
    // The sign-out deletes from the keychain in the background; the pause lets that work run
    // before the stored bundle is checked.
    settle();
    EXPECT_EQ(stored().has_value(), !c.signedOut);
    EXPECT_TRUE(analytics.queuedEvents().empty()) << "no sign_out event for a sign-out not by the user";
    if (!c.signedOut) {
      // Kept for a later try, which works once the service answers again.
      signin.setTokenReply(Reply{200,
                                 {},
                                 nlohmann::json{{"access_token", "again"},
                                                {"id_token", quarro::testing::FakeSignIn::idToken({})},
                                                {"expires_in", 60}}
                                     .dump()});
      // The back-off runs on the virtual clock, so no retry happens until the test moves it. The
      // token served now lives 60 s, more than the 30 s margin, so it is handed out without
      // another refresh.
      clock.advance(AuthSession::firstRetry);
      ASSERT_TRUE(driveUntil(main, [&] { return answer.has_value(); }));
      EXPECT_EQ(*answer, "again");
      EXPECT_FALSE(*session->serviceUnreachable);
    }
    // refreshProfile never signs out.
    signin.setTokenReply(Reply{400});
    // Only the cases that kept their session have a profile to refresh. The call also has to
    // return after the refusal rather than wait for a retry, or awaitOn would not get an answer.
    if (*session->isSignedIn) {
      awaitOn(main, session->refreshProfile());
      EXPECT_TRUE(*session->isSignedIn);
    }
    session->signOut(false);
    settle();
  }
}

TEST_F(AuthSessionTest, AThreeMinuteOutageCostsAFewSharedAttemptsAndTheAnswerReachesEveryCaller) {
  // Nine pages ask for a token every 4.4 s while the sign-in service answers 500 for three minutes: one
  // refresh at a time, on one back-off for all, and every waiting page has the token as soon as one is
  // answered.
  std::atomic<bool> down{false};
  signin.server().route("POST", "/oauth2/token", [&](const quarro::testing::RecordedRequest& r) -> Reply {
    // Only refreshes fail during the outage; a code exchange would still be answered. The flag is
    // atomic because this runs on the server's thread while the test flips it.
    if (down && r.body.find("grant_type=refresh_token") != std::string::npos) return Reply{500};
    return Reply{200,
                 {{"Content-Type", "application/json"}},
                 nlohmann::json{{"access_token", "after"},
                                {"refresh_token", "refresh-1"},
                                {"id_token", quarro::testing::FakeSignIn::idToken({{"sub", "sub-1"}})},
                                {"expires_in", 3600}}
                     .dump()};
  });
  int inFlight = 0, mostInFlight = 0;
  auto env = environment();
  // Wraps the client's transport to see overlapping requests. The original is copied into `inner`
  // before the assignment replaces it; calling env.client.session from the body instead would call
  // the wrapper itself.
  env.client.session =
      [&, inner = env.client.session](
          platform::net::HttpRequest request) -> platform::dispatch::Async<platform::net::HttpResult> {
    // Raised before the maximum is taken, so the peak includes this request: two overlapping ones
    // would record 2.
    mostInFlight = std::max(mostInFlight, ++inFlight);
    auto result = co_await inner(std::move(request));
    --inFlight;
    co_return result;
  };
  auto session = launch(std::move(env));
  signIn(*session);
  ASSERT_TRUE(*session->isSignedIn);
  auto refreshes = [&] {
    int n = 0;
    for (const auto& r : signin.server().requests())
      n += r.path == "/oauth2/token" && r.body.find("grant_type=refresh_token") != std::string::npos;
    return n;
  };
  clock.advance(1h);
  down = true;
  const auto outageStart = clock.now();

  constexpr int pages = 9;
  std::vector<std::optional<platform::dispatch::Clock::TimePoint>> answeredAt(pages);
  std::vector<std::optional<std::string>> tokens(pages);
  // Declared after the session and the vectors its tasks refer to, so it is destroyed before them.
  platform::dispatch::TaskGroup pollers(main.executor());
  for (int i = 0; i < pages; ++i)
    pollers.spawn([&, i]() -> platform::dispatch::Async<void> {
      for (;;) {
        tokens[i] = co_await session->validAccessToken();
        // A page stops at its first token and notes the virtual time. Without one it sleeps and
        // asks again, as a polling page would.
        if (tokens[i]) {
          answeredAt[i] = clock.now();
          co_return;
        }
        co_await clock.sleepFor(4400ms);
      }
    });
  // Time moves in steps, each once the refresh it woke has had its answer over the socket.
  auto step = [&](platform::dispatch::Clock::Duration by) {
    // Answers travel over real sockets while the clock is virtual. Without waiting here, many
    // steps of 100 ms could pass during one answer, and the back-off would be measured against
    // time the service never had.
    clock.advance(by);
    ASSERT_TRUE(driveUntil(main, [&] { return inFlight == 0; }));
  };
  while (clock.now() - outageStart < 180s) step(100ms);
  EXPECT_TRUE(*session->isSignedIn) << "a failing service keeps the session";
  EXPECT_TRUE(*session->serviceUnreachable);
  EXPECT_EQ(mostInFlight, 1);
  const int duringOutage = refreshes();
  // If the pages refreshed independently, nine of them asking every 4.4 s for 180 s would make
  // about 9 x 40 = 360 requests. Between 5 and 12 means one shared back-off with 15 to 36 s
  // between attempts on average.
  EXPECT_GE(duringOutage, 5);
  EXPECT_LE(duringOutage, 12);
  for (const auto& t : tokens) EXPECT_FALSE(t.has_value()) << "the pages wait, nobody is handed nothing";

  down = false;
  // Nothing calls retryNow here, so recovery has to come from the back-off alone. The loop below
  // gives up after the longest retry interval, so a missed retry fails the test instead of hanging
  // it.
  const auto back = clock.now();
  while (refreshes() == duringOutage && clock.now() - back <= AuthSession::longestRetry) step(100ms);
  // The answer is saved to the keychain off the main thread before the pages have it.
  ASSERT_TRUE(driveUntil(
      main, [&] { return std::ranges::all_of(answeredAt, [](const auto& t) { return t.has_value(); }); }));
  // The pages are answered before this count is taken, so a page that had gone on to refresh for
  // itself would show up as a further request.
  EXPECT_EQ(refreshes(), duringOutage + 1) << "one answered refresh serves every page";
  for (int i = 0; i < pages; ++i) {
    ASSERT_TRUE(answeredAt[i].has_value());
    EXPECT_EQ(tokens[i], "after");
    // The clock is not moved after the loop sees the answered refresh, so pages resumed by that
    // one answer carry exactly the same time; a page that slept first would differ.
    EXPECT_EQ(*answeredAt[i], *answeredAt[0]) << "every waiting page recovers with the first answer";
  }
  EXPECT_LE(*answeredAt[0] - back,
            std::chrono::duration_cast<platform::dispatch::Clock::Duration>(AuthSession::longestRetry));
  EXPECT_FALSE(*session->serviceUnreachable);
  EXPECT_EQ(mostInFlight, 1);
  session->signOut(false);
  settle();
}

TEST_F(AuthSessionTest, TryingAgainSkipsTheBackOffAndSignOutLetsTheWaitersGo) {
  signin.setTokenReply(std::nullopt);
  auto session = launch();
  signIn(*session);
  clock.advance(1h);
  signin.setTokenReply(Reply{503});
  std::optional<std::optional<std::string>> answer;
  auto ask = [&] {
    // Cleared first, so that the next wait is for this call's answer and not satisfied by the
    // previous one.
    answer.reset();
    platform::dispatch::spawn(main.executor(), [&]() -> platform::dispatch::Async<void> {
      answer = co_await session->validAccessToken();
    });
  };
  ask();
  ASSERT_TRUE(driveUntil(main, [&] { return *session->serviceUnreachable; }));
  // Read after the failure has been reported, so the count includes the failed attempt and the
  // retry must add exactly one.
  const int failed = signin.tokenRequests("refresh_token");
  signin.setTokenReply(std::nullopt);
  session->retryNow();  // the notice's "Try again": no waiting out the back-off
  ASSERT_TRUE(driveUntil(main, [&] { return answer.has_value(); }));
  EXPECT_TRUE(answer->has_value());
  // The clock has not moved since the failure, so the back-off cannot have run out: this one extra
  // request comes from retryNow.
  EXPECT_EQ(signin.tokenRequests("refresh_token"), failed + 1);
  EXPECT_FALSE(*session->serviceUnreachable);

  clock.advance(2h);
  signin.setTokenReply(Reply{503});
  ask();
  ASSERT_TRUE(driveUntil(main, [&] { return *session->serviceUnreachable; }));
  // The service still answers 503, so no refresh would ever free the waiting caller. The sign-out
  // has to end the wait itself, with no token.
  session->signOut(true);
  ASSERT_TRUE(driveUntil(main, [&] { return answer.has_value(); }));
  EXPECT_EQ(*answer, std::nullopt);
  EXPECT_FALSE(*session->serviceUnreachable);
  settle();
}

TEST_F(AuthSessionTest, SignOutInOrder) {
  auto session = launch();
  signIn(*session);
  auto access = stored()->access;
  // A provider without a token makes flushes send nothing, so the events stay queued until the
  // sign-out takes them.
  analytics.attach([]() -> platform::dispatch::Async<std::optional<std::string>> { co_return std::nullopt; });
  analytics.track("queued");
  // One event is left from the sign-in and one was tracked just above.
  ASSERT_EQ(analytics.queuedEvents().size(), 2u);

  // Nothing runs the loop between this call and the check of `picture`, so the queue, the
  // callbacks and the published fields must all be dealt with before signOut returns. Only the
  // network and keychain work is left for later.
  session->signOut(true);
  EXPECT_TRUE(analytics.queuedEvents().empty()) << "the queue went out with the last token";
  // Removing the push registration needs the access token, so it has to happen while the session
  // still has it; the tool is signed out after that.
  EXPECT_EQ(calls, (std::vector<std::string>{"push " + access, "tool"}));
  EXPECT_FALSE(*session->isSignedIn);
  EXPECT_FALSE(*session->isRestoring);
  EXPECT_EQ(*session->subject, "");
  EXPECT_EQ(*session->email, "");
  EXPECT_EQ(*session->displayName, "");
  EXPECT_EQ(*session->picture, "");
  EXPECT_EQ(awaitOn(main, session->validAccessToken()), std::nullopt);
  ASSERT_TRUE(driveUntil(main, [&] { return !orchestrator.eventPosts().empty(); }));
  auto post = orchestrator.eventPosts().front();
  EXPECT_EQ(post.header("Authorization"), "Bearer " + access);
  auto body = nlohmann::json::parse(post.body);
  // Last in the batch, so the sign-out is tracked before the queue is handed over. Tracked
  // afterwards, it would miss the last token.
  EXPECT_EQ(body["events"].back()["name"], "sign_out");
  EXPECT_FALSE(stored());

  // An access token that expires this very instant is not given to analytics, but still removes the
  // push registration.
  orchestrator.clearRequests();
  calls.clear();
  signIn(*session);
  ASSERT_TRUE(*session->isSignedIn) << "a sign-in after a sign-out keeps its tokens";
  clock.advance(3600s);
  session->signOut(true);
  settle();
  EXPECT_TRUE(orchestrator.eventPosts().empty());
  EXPECT_EQ(calls, (std::vector<std::string>{"push " + signin.accessTokens().back(), "tool"}));
}

TEST_F(AuthSessionTest, AnswersArrivingAfterSignOutAreDropped) {
  auto session = launch();
  // A code exchange on its way when the user signs out.
  signin.setTokenReply(
      Reply{200,
            {},
            nlohmann::json{{"access_token", "late"},
                           {"refresh_token", "late-refresh"},
                           {"id_token", quarro::testing::FakeSignIn::idToken({{"sub", "s"}})},
                           {"expires_in", 3600}}
                .dump(),
            200ms});
  // The fixture's signIn() helper waits for the sign-in to finish, which is too late here: the
  // sign-out has to fall inside the exchange.
  session->signIn();
  ASSERT_TRUE(driveUntil(main, [&] { return !browser.opened.empty(); }));
  ASSERT_TRUE(webAuth.handleCallbackUrl(callbackFor(browser.opened.back())));
  // The authorize request is a GET, so a POST as the latest request means the code exchange has
  // reached the service, whose answer is still 200 ms away.
  ASSERT_TRUE(driveUntil(
      main, [&] { return !signin.requests().empty() && signin.requests().back().method == "POST"; }));
  session->signOut(false);
  // Each settle lasts 100 ms of real time; three make 300 ms, longer than the 200 ms delay, so the
  // late answer has had its chance to arrive before the checks.
  settle();
  settle();
  settle();
  EXPECT_FALSE(*session->isSignedIn);
  EXPECT_FALSE(stored());
  EXPECT_EQ(awaitOn(main, session->validAccessToken()), std::nullopt);

  // A refresh on its way when the session is signed out.
  signin.setTokenReply(std::nullopt);
  // Starts the count for the wait further down: the authorize request and the code exchange of the
  // new sign-in are the first two, and the third is the refresh.
  signin.server().clearRequests();
  signin.setTokenReply(
      Reply{200,
            {},
            nlohmann::json{{"access_token", "late2"},
                           {"id_token", quarro::testing::FakeSignIn::idToken({{"sub", "s"}})},
                           {"expires_in", 3600}}
                .dump(),
            200ms});
  signIn(*session);
  ASSERT_TRUE(*session->isSignedIn);
  clock.advance(2h);
  std::optional<std::optional<std::string>> answer;
  platform::dispatch::spawn(main.executor(), [&]() -> platform::dispatch::Async<void> {
    answer = co_await session->validAccessToken();
  });
  ASSERT_TRUE(driveUntil(main, [&] { return signin.requests().size() >= 3; }));
  // The refresh is at the service but its answer is held for 200 ms, so the sign-out comes first.
  // The waiting caller must get no token, not \"late2\".
  session->signOut(false);
  ASSERT_TRUE(driveUntil(main, [&] { return answer.has_value(); }));
  EXPECT_EQ(*answer, std::nullopt);
  settle();
  EXPECT_FALSE(*session->isSignedIn);
  EXPECT_FALSE(stored());
}

TEST_F(AuthSessionTest, CallbackChecks) {
  auto session = launch();
  bool taken = false;
  // Answers the waiting sign-in with the callback `make` builds from a real code and the attempt's state.
  auto answer =
      [&](const std::function<std::string(const std::string& code, const std::string& state)>& make) {
        session->signIn();
        EXPECT_TRUE(driveUntil(main, [&] { return !browser.opened.empty(); }));
        auto callback = callbackFor(browser.opened.back());
        // Emptied so that the next attempt's wait sees only its own authorize address.
        browser.opened.clear();
        // Takes the value after \"code=\" up to the next \"&\", while the state is read to the end
        // of the text. This relies on the redirect putting the state last: \"?code=abc&state=xyz\"
        // gives \"abc\" and \"xyz\".
        auto code = callback.substr(callback.find("code=") + 5);
        code = code.substr(0, code.find('&'));
        auto state = callback.substr(callback.find("state=") + 6);
        taken = webAuth.handleCallbackUrl(make(code, state));
        settle();
        return callback;
      };
  // Callbacks without this sign-in's state never reach the session: any page can open such a link.
  const char* dropped = "dropped";
  struct Case {
    const char* name;
    std::function<std::string(const std::string&, const std::string&)> make;
    // No value means the callback must sign in, `dropped` that it must not be accepted at all, and
    // other text is the exact lastError expected.
    std::optional<std::string> error;  // or `dropped`
  } cases[] = {
      {"neither", [](auto&, auto&) { return "app.quarro://oauth/callback"; }, dropped},
      {"empty query", [](auto&, auto&) { return "app.quarro://oauth/callback?"; }, dropped},
      {"code without value", [](auto&, auto& s) { return "app.quarro://oauth/callback?code&state=" + s; },
       "No authorization code in callback"},
      {"state without code", [](auto&, auto& s) { return "app.quarro://oauth/callback?state=" + s; },
       "No authorization code in callback"},
      {"no state", [](auto& c, auto&) { return "app.quarro://oauth/callback?code=" + c; }, dropped},
      {"state without value",
       [](auto& c, auto&) { return "app.quarro://oauth/callback?code=" + c + "&state"; }, dropped},
      {"other state",
       [](auto& c, auto&) { return "app.quarro://oauth/callback?code=" + c + "&state=forged"; }, dropped},
      {"first state counts",
       [](auto& c, auto& s) { return "app.quarro://oauth/callback?code=" + c + "&state=forged&state=" + s; },
       dropped},
      {"first code counts",
       [](auto& c, auto& s) { return "app.quarro://oauth/callback?code=bogus&code=" + c + "&state=" + s; },
       "Token exchange failed: badStatus(400)"},
      {"good", [](auto& c, auto& s) { return "app.quarro://oauth/callback?code=" + c + "&state=" + s; },
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (*session->isSignedIn) session->signOut(true);
    // Keeps the genuine redirect as well. A dropped callback never gets as far as the exchange, so
    // the code in it is still unused and can finish the same attempt.
    auto real = answer(c.make);
    if (c.error == dropped) {
      EXPECT_FALSE(taken);
      EXPECT_TRUE(webAuth.isWaiting());
      EXPECT_EQ(*session->lastError, std::nullopt);
      EXPECT_FALSE(*session->isSignedIn);
      // The page's own redirect still signs in.
      ASSERT_TRUE(webAuth.handleCallbackUrl(real));
      ASSERT_TRUE(driveUntil(
          main, [&] { return *session->isSignedIn || session->lastError->has_value(); },
          std::chrono::seconds(10)));
      EXPECT_TRUE(*session->isSignedIn) << session->lastError->value_or("");
      continue;
    }
    // The exchange goes over real sockets: give a loaded machine time to answer.
    driveUntil(
        main, [&] { return *session->lastError == c.error && *session->isSignedIn == !c.error; },
        std::chrono::seconds(10));
    EXPECT_EQ(*session->lastError, c.error);
    EXPECT_EQ(*session->isSignedIn, !c.error.has_value());
  }

  // A cancelled sheet clears an earlier error and says nothing.
  session->signOut(true);
  // Puts an error in place first, so that the empty lastError after the cancelled attempt shows it
  // was cleared and not merely never set.
  answer([](auto&, auto& s) { return "app.quarro://oauth/callback?state=" + s; });
  ASSERT_TRUE(session->lastError->has_value());
  browser.answer = std::unexpected(platform::webauth::WebAuthError{
      platform::webauth::WebAuthErrorCode::cancelled, "The sign-in was cancelled."});
  session->signIn();
  settle();
  EXPECT_EQ(*session->lastError, std::nullopt);
  // Unlike cancelling, a browser that will not open is not the user's choice, so its message has
  // to reach lastError.
  browser.answer = std::unexpected(platform::webauth::WebAuthError{
      platform::webauth::WebAuthErrorCode::browserUnavailable, "Couldn't open the web browser."});
  session->signIn();
  settle();
  EXPECT_EQ(*session->lastError, "Couldn't open the web browser.");
}

TEST_F(AuthSessionTest, ALateCallbackOfAnAbandonedSignInIsIgnored) {
  auto session = launch();
  session->signIn();
  ASSERT_TRUE(driveUntil(main, [&] { return browser.opened.size() == 1; }));
  auto abandoned = callbackFor(browser.opened[0]);
  // Starting again replaces the waiting attempt. `opened` is not cleared in this test, so index 0
  // stays the abandoned address and index 1 is the current one.
  session->signIn();
  ASSERT_TRUE(driveUntil(main, [&] { return browser.opened.size() == 2; }));
  // The address carries the first attempt's state, which no longer matches the one being waited
  // for, so it is turned away before any code exchange; the count of zero below confirms that.
  EXPECT_FALSE(webAuth.handleCallbackUrl(abandoned));
  settle();
  EXPECT_FALSE(*session->isSignedIn);
  EXPECT_EQ(*session->lastError, std::nullopt);
  EXPECT_EQ(signin.tokenRequests("authorization_code"), 0);
  EXPECT_TRUE(webAuth.handleCallbackUrl(callbackFor(browser.opened[1])));
  ASSERT_TRUE(driveUntil(main, [&] { return *session->isSignedIn; }));
}

TEST_F(AuthSessionTest, AForgedLinkFromAnyPageLeavesTheSignInWaiting) {
  // Links reach the app as the desktop hands them over: through the hand-off socket of a second launch.
  auto socket = dir.path() / "run" / "url-handoff.sock";
  int handed = 0;
  auto handoff = platform::ui::UrlSchemeHandoff::listen(
      main.context(),
      [&](const std::string& url) {
        // Counted whether or not the link is accepted, so the test can wait for the delivery of
        // one that is going to be refused.
        ++handed;
        webAuth.handleCallbackUrl(url);
      },
      socket);
  ASSERT_TRUE(handoff) << handoff.error();
  LogCapture log;
  auto session = launch();
  session->signIn();
  ASSERT_TRUE(driveUntil(main, [&] { return browser.opened.size() == 1; }));
  auto real = callbackFor(browser.opened[0]);

  ASSERT_TRUE(platform::ui::UrlSchemeHandoff::sendToRunningInstance(
      "app.quarro://oauth/callback?code=FORGED-CODE&state=FORGED-STATE", socket));
  // Delivery goes through a socket and the loop. Without this wait the checks below would pass
  // simply because the forged link had not arrived yet.
  ASSERT_TRUE(driveUntil(main, [&] { return handed == 1; }));
  EXPECT_FALSE(*session->isSignedIn);
  EXPECT_EQ(*session->lastError, std::nullopt);
  EXPECT_TRUE(webAuth.isWaiting());

  ASSERT_TRUE(platform::ui::UrlSchemeHandoff::sendToRunningInstance(real, socket));
  ASSERT_TRUE(driveUntil(main, [&] { return *session->isSignedIn || session->lastError->has_value(); }));
  EXPECT_TRUE(*session->isSignedIn) << session->lastError->value_or("");
  // Exactly one exchange, for the real code: the forged one was never sent to the service.
  EXPECT_EQ(signin.tokenRequests("authorization_code"), 1);
  auto lines = log.text();
  EXPECT_NE(lines.find("not the waiting sign-in's"), std::string::npos) << lines;
  // The refusal is logged without quoting the link. \"FORGED-\" covers both forged values, and
  // \"code=\" would also catch the query of the genuine callback.
  for (const char* secret : {"FORGED-", "code="}) EXPECT_EQ(lines.find(secret), std::string::npos) << lines;
}

TEST_F(AuthSessionTest, KeychainRefusalKeepsTheTokensInMemory) {
  auto session = launch();
  keychain->refuseAdds = true;
  signIn(*session);
  // A sign-in whose tokens cannot be saved does not count as signed in and queues no event, yet
  // the tokens themselves are kept and still answer a token request.
  EXPECT_FALSE(*session->isSignedIn);
  EXPECT_EQ(*session->lastError, "Couldn't save your session to the keychain. Please try again.");
  EXPECT_EQ(token(*session), signin.accessTokens().back());
  EXPECT_TRUE(queuedNames().empty());

  keychain->refuseAdds = false;
  signIn(*session);
  ASSERT_TRUE(*session->isSignedIn);
  // The same refusal now meets a refresh. The user is already signed in, so the session goes on
  // with the new token and only reports the error.
  keychain->refuseAdds = true;
  clock.advance(1h);
  auto refreshed = token(*session);
  EXPECT_EQ(refreshed, signin.accessTokens().back()) << "a refresh whose save fails stays signed in";
  EXPECT_TRUE(*session->isSignedIn);
  EXPECT_TRUE(session->lastError->has_value());
  // After the failed save the keychain holds nothing, not even the bundle stored at sign-in.
  EXPECT_FALSE(stored());
}

TEST_F(AuthSessionTest, ClaimsAndProfileRefresh) {
  auto session = launch();
  awaitOn(main, session->refreshProfile());
  EXPECT_TRUE(signin.requests().empty()) << "signed out: nothing is sent";

  signin.setClaims({{"sub", "sub-2"},
                    {"email", "grace@example.com"},
                    {"picture", "https://pics/1.png"},
                    {"identities", R"([{"providerName":"Google"}])"}});
  signIn(*session);
  EXPECT_EQ(*session->displayName, "grace");
  EXPECT_EQ(*session->provider, SignInProvider::google());
  EXPECT_EQ(*session->picture, "https://pics/1.png");

  signin.setClaims({{"sub", "sub-2"}, {"email", "grace@example.com"}, {"name", "Grace Hopper"}});
  awaitOn(main, session->refreshProfile());
  EXPECT_EQ(*session->displayName, "Grace Hopper");
  EXPECT_EQ(*session->picture, "https://pics/1.png") << "a token without a picture leaves it";
  // Missing claims are not treated alike: without `identities` the provider becomes email and
  // password, while a missing picture leaves the old one standing.
  EXPECT_EQ(*session->provider, SignInProvider::emailPassword());
  EXPECT_EQ(signin.tokenRequests("refresh_token"), 1);

  // Lifetimes the service should never send still give a usable expiry.
  for (std::int64_t lifetime : {std::int64_t{-5}, std::int64_t{1'000'000'000'000'000}}) {
    session->signOut(true);
    signin.setExpiresIn(lifetime);
    signIn(*session);
    ASSERT_TRUE(*session->isSignedIn);
    auto expiresAt = stored()->expiresAt;
    // The lifetime has to be bounded before it is added to the time. -5 would give an expiry in
    // the past, and 10^15 s is 10^24 ns, far beyond the 9.2 x 10^18 that a signed 64-bit count can
    // hold.
    EXPECT_GE(expiresAt, clock.wallNow()) << lifetime;
    EXPECT_LE(expiresAt, clock.wallNow() + std::chrono::hours(24 * 366)) << lifetime;
  }
  signin.setExpiresIn(3600);

  // A sign-in answer without a refresh token stores the empty text.
  session->signOut(true);
  signin.setTokenReply(
      Reply{200,
            {},
            nlohmann::json{{"access_token", "a"},
                           {"id_token", quarro::testing::FakeSignIn::idToken({{"sub", "s"}})},
                           {"expires_in", 3600}}
                .dump()});
  signIn(*session);
  ASSERT_TRUE(*session->isSignedIn);
  EXPECT_EQ(stored()->refresh, "");
  // The stored empty text is reported as having no refresh token, so callers never receive an
  // empty string as if it were one.
  EXPECT_EQ(awaitOn(main, session->currentRefreshToken()), std::nullopt);
}

TEST_F(AuthSessionTest, SignOutDuringTheRestoreAdoptsNothing) {
  {
    auto first = launch();
    signIn(*first);
  }
  keychain->removeDelayMs = 0;
  // Built without launch(), which would wait for the restore to end; here the sign-out has to come
  // while the stored bundle is still being loaded.
  auto session = std::make_unique<AuthSession>(environment());
  session->signOut(false);
  EXPECT_FALSE(*session->isRestoring);
  // Gives the load time to come back with the first session's bundle, which must then be ignored
  // and also be gone from the keychain.
  settle();
  EXPECT_FALSE(*session->isSignedIn);
  EXPECT_EQ(awaitOn(main, session->validAccessToken()), std::nullopt);
  EXPECT_FALSE(stored());
}

}  // namespace
}  // namespace quarro::app
