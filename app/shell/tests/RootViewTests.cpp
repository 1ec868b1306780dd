// The window's root: blank while the stored session is read, the sign-in screen when nobody is signed in,
// the shell once signed in, and back to the sign-in screen after signing out.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "quarro/platform/foundation/NotificationCenter.hpp"
#include "quarro/platform/keychain/MemoryKeychain.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"
#include "quarro/platform/webauth/RecordingBrowserOpener.hpp"

#include "auth/tests/AuthSessionTestSupport.hpp"
#include "shell/AppLink.hpp"
#include "shell/PushNotifications.hpp"
#include "shell/RootView.hpp"
#include "shell/SignInScreen.hpp"
#include "workspaces/WorkspaceScreen.hpp"

namespace quarro::app {
namespace {

using namespace platform::ui;

// Drives the root view on a headless window from an AuthSession built by the shared auth fixture,
// then checks which texts are on the page. Two pumps take turns: driveUntil runs the main executor
// until the session's own state changes, and settle lets the window catch up with it. HeldKeychain
// makes a restore stop where the test wants it, so the page can be looked at midway. The later
// tests need no session: they render the sign-in screen by itself and give links to the classifier
// and the router.
class RootViewTest : public testing_support::AuthWorld {
 protected:
  // Adds up over each root this fixture builds, so a test that opens several windows sets it back
  // to 0 or compares with an earlier value.
  int signInShown = 0;

  // The view is given the session's address and a callback that captures the fixture, so the
  // session must outlive the window that shows it. The shell is one line of text, enough to tell
  // it from the sign-in screen.
  RootView root(AuthSession& session) {
    return RootView{.auth = &session,
                    .shell = [] { return Text("Shell for the account"); },
                    .siteRoot = "https://web.quarro.test",
                    .onSignInShown = [this] { ++signInShown; }};
  }
  bool shows(HeadlessHost& h, const std::string& text) { return h->find(Query::text(text)).has_value(); }
};

TEST(RootView, StateFollowsRestoringThenSignedIn) {
  struct Case {
    bool restoring, signedIn;
    RootState state;
  };
  // Restoring takes precedence: {true, true} still gives restoring, so signedIn counts only once
  // the restore is over.
  for (auto c : {Case{true, false, RootState::restoring}, Case{true, true, RootState::restoring},
                 Case{false, false, RootState::signedOut}, Case{false, true, RootState::signedIn}})
    EXPECT_EQ(rootState(c.restoring, c.signedIn), c.state) << c.restoring << c.signedIn;
}

// A keychain whose reads wait until the test lets them through, so a launch's restore ends when the test
// says.
class HeldKeychain final : public platform::keychain::KeychainStore {
 public:
  using Bytes = platform::keychain::Bytes;

  ~HeldKeychain() override { release(); }
  // Opens the gate for good, since nothing sets open_ back to false. The flag changes under the
  // mutex so that a reader between its check and its wait cannot miss the notification.
  void release() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  // Writes and removals go straight to the inner keychain; reads alone wait at the gate.
  std::expected<void, platform::keychain::KeychainError> add(std::string_view service,
                                                             std::string_view account,
                                                             const Bytes& data) override {
    return inner_.add(service, account, data);
  }
  std::expected<void, platform::keychain::KeychainError> update(std::string_view service,
                                                                std::string_view account,
                                                                const Bytes& data) override {
    return inner_.update(service, account, data);
  }
  // Blocks the calling thread until release, so it has to run on a different thread from the one
  // that will call release, or neither would go on.
  std::expected<Bytes, platform::keychain::KeychainError> read(std::string_view service,
                                                               std::string_view account) override {
    std::unique_lock lock(mutex_);
    // The predicate covers both orders: a read that comes after release finds open_ true and does
    // not wait, and a spurious wake-up goes back to waiting.
    opened_.wait(lock, [this] { return open_; });
    lock.unlock();
    return inner_.read(service, account);
  }
  std::expected<void, platform::keychain::KeychainError> remove(std::string_view service,
                                                                std::string_view account) override {
    return inner_.remove(service, account);
  }
  std::string backendName() const override { return "held"; }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
  platform::keychain::MemoryKeychain inner_;
};

// Whether the stored session is read before the window's first display or after it, a launch without one
// ends on the sign-in screen and reports it once.
TEST_F(RootViewTest, SignedOutLaunchShowsTheSignInScreenOnceRestored) {
  for (bool restoredFirst : {false, true}) {
    SCOPED_TRACE(restoredFirst ? "restored before the first display" : "restored after the first display");
    signInShown = 0;
    auto held = std::make_shared<HeldKeychain>();
    auto env = environment();
    TokenStore tokens(held);
    // The fixture's environment is kept except for its token store, which now reads through the
    // held keychain.
    env.tokens = tokens;
    AuthSession session(std::move(env));
    // Declared after the session, so that a failed ASSERT, which returns from the test at once,
    // still destroys the window before the session its view points to.
    std::unique_ptr<HeadlessHost> h;
    auto open = [&] {
      h = std::make_unique<HeadlessHost>(
          main, clock, [&] { return View(root(session)); }, Size{1280, 800});
    };
    if (restoredFirst) {
      held->release();
      ASSERT_TRUE(testing_support::driveUntil(main, [&] { return !*session.isRestoring; }));
      open();
    } else {
      open();
      // While the keychain is read the page is blank.
      ASSERT_TRUE(*session.isRestoring);
      EXPECT_FALSE(shows(*h, "Sign in to Quarro"));
      EXPECT_FALSE(shows(*h, "Shell for the account"));
      EXPECT_EQ(signInShown, 0);
      held->release();
      ASSERT_TRUE(testing_support::driveUntil(main, [&] { return !*session.isRestoring; }));
    }
    // isRestoring turning false says only that the session is done. The window still has to settle
    // before the page and the count reflect it.
    h->settle();
    EXPECT_TRUE(shows(*h, "Sign in to Quarro"));
    EXPECT_TRUE(shows(*h, "Your GPU workspace in the cloud"));
    EXPECT_FALSE(shows(*h, "Shell for the account"));
    EXPECT_EQ(signInShown, 1);
    h.reset();
  }
}

TEST_F(RootViewTest, SigningInShowsTheShellAndSigningOutTheSignInScreenAgain) {
  auto session = launch();
  HeadlessHost h(main, clock, [&] { return View(root(*session)); }, {1280, 800});
  h.settle();
  h->click(Query::label("Sign in"));
  ASSERT_TRUE(testing_support::driveUntil(main, [&] { return !browser.opened.empty(); }));
  // The click only gets an address opened. The callback is built from that same address, so it
  // answers this very sign-in, and it comes in through routeAppLink as a link from the system
  // would.
  ASSERT_TRUE(routeAppLink(callbackFor(browser.opened.back()), webAuth) == AppLink::signInCallback);
  ASSERT_TRUE(testing_support::driveUntil(main, [&] { return *session->isSignedIn; }));
  h.settle();
  EXPECT_TRUE(shows(h, "Shell for the account"));
  EXPECT_FALSE(shows(h, "Sign in to Quarro"));
  // Signing in asks for push registration, which this computer reports unavailable.
  EXPECT_EQ(PushNotifications::shared().authorization(), PushNotifications::Authorization::unavailable);
  EXPECT_FALSE(PushNotifications::shared().deviceToken());
  // The sign-in screen was already reported before the sign-in, so the check is relative: signing
  // out must add exactly one report.
  int before = signInShown;
  session->signOut(true);
  h.settle();
  EXPECT_TRUE(shows(h, "Sign in to Quarro"));
  EXPECT_EQ(signInShown, before + 1);
}

TEST_F(RootViewTest, AStoredSessionOpensTheShellWithoutTheSignInScreen) {
  {
    // The first session signs in and is destroyed at the end of this block, so the second can be
    // signed in only through what the first one stored.
    auto first = launch();
    signIn(*first);
    ASSERT_TRUE(*first->isSignedIn);
  }
  AuthSession session(environment());
  HeadlessHost h(main, clock, [&] { return View(root(session)); }, {1280, 800});
  ASSERT_TRUE(testing_support::driveUntil(main, [&] { return !*session.isRestoring; }));
  h.settle();
  EXPECT_TRUE(shows(h, "Shell for the account"));
  // The count says more than the final text: it would also catch a sign-in screen that appeared
  // during the restore and was gone by the time the page settled.
  EXPECT_EQ(signInShown, 0);
}

TEST(SignInScreen, ShowsTheLastErrorAndCallsSignIn) {
  int presses = 0;
  std::optional<std::string> error = "The sign-in was cancelled.";
  HeadlessHost h(
      [&] {
        return View(
            SignInScreen{.lastError = error, .onSignIn = [&] { ++presses; }, .siteRoot = "https://w"});
      },
      {1280, 800});
  EXPECT_TRUE(h->find(Query::text("The sign-in was cancelled.")).has_value());
  EXPECT_TRUE(h->click(Query::label("Sign in")));
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(SignInScreen::consentMarkdown("https://w"),
            "By continuing you agree to the [Terms of Service](https://w/terms) and [Privacy "
            "Policy](https://w/privacy).");
}

// A long error wraps onto centred lines inside the 440-point card, above the button, cut nowhere.
TEST(SignInScreen, ALongErrorWrapsInsideTheCard) {
  const std::string error =
      "The sign-in service answered with something this version of the app cannot read, so nobody is signed "
      "in. Check that the app is up to date, then try again in a few minutes.";
  HeadlessHost h([&] { return View(SignInScreen{.lastError = error, .siteRoot = "https://w"}); },
                 {1280, 800});
  auto text = h->find(Query::text(error));
  auto button = h->find(Query::label("Sign in"));
  ASSERT_TRUE(text && button);
  EXPECT_LE(text->frame.width, 360);                               // the card less its sides
  // The window is 1280 wide, so its centre is at 640; the tolerance of one point leaves room for
  // rounding.
  EXPECT_NEAR(text->frame.x + text->frame.width / 2, 640, 1);      // centred in the window, as the card is
  EXPECT_GE(text->frame.height, 3 * 10.0);                         // several lines of the footnote font
  EXPECT_LE(text->frame.y + text->frame.height, button->frame.y);  // above the button
}

TEST(AppLink, OnlyTheTwoKnownFormsAct) {
  struct Case {
    const char* url;
    AppLink kind;
  };
  // Checkout is accepted with a query, a further path or a fragment, while the sign-in callback
  // must have exactly its own path and no fragment, user part or port. Upper case in the scheme or
  // the host is refused, so a link has to be spelled exactly.
  for (auto c : {
           Case{"app.quarro://oauth/callback?code=abc&state=xyz", AppLink::signInCallback},
           Case{"app.quarro://checkout?session=1", AppLink::checkoutReturned},
           Case{"app.quarro://checkout/done", AppLink::checkoutReturned},
           Case{"app.quarro://checkout?session=1#paid", AppLink::checkoutReturned},
           Case{"app.quarro://oauth/callback?code=abc&state=xyz#frag", AppLink::none},
           Case{"app.quarro://oauth/callback/extra?code=abc", AppLink::none},
           Case{"app.quarro://oauth/other?code=abc", AppLink::none},
           Case{"app.quarro://evil@oauth/callback?code=abc", AppLink::none},
           Case{"app.quarro://oauth:99/callback?code=abc", AppLink::none},
           Case{"APP.QUARRO://checkout", AppLink::none},
           Case{"app.quarro://Checkout", AppLink::none},
           Case{"app.quarro:checkout", AppLink::none},
           Case{"https://checkout/", AppLink::none},
           Case{"app.quarro://", AppLink::none},
           Case{"", AppLink::none},
           Case{"not a url", AppLink::none},
       })
    EXPECT_EQ(classifyAppLink(c.url), c.kind) << c.url;
}

TEST(AppLink, OnlyTheCheckoutReturnIsAnnounced) {
  auto& main = platform::dispatch::MainExecutor::shared();
  platform::webauth::RecordingBrowserOpener browser;
  platform::webauth::WebAuthenticator signIn(main.executor(), browser);
  auto& center = platform::foundation::NotificationCenter::defaultCenter();
  int returns = 0;
  auto token = center.addObserver(WorkspaceScreen::checkoutReturned, [&](const auto&) { ++returns; });
  struct Case {
    const char* url;
    int announced;
  };
  for (auto c : {Case{"app.quarro://checkout?session=1", 1}, Case{"app.quarro://checkout/done#x", 1},
                 Case{"app.quarro://oauth/callback?code=abc&state=xyz", 0}, Case{"app.quarro://Checkout", 0},
                 Case{"app.quarro://evil@checkout", 0}, Case{"https://checkout/", 0}}) {
    // The observer stays registered through all the cases, so each one starts its count from 0.
    returns = 0;
    routeAppLink(c.url, signIn);
    // Runs whatever the routing left queued on the main executor, so that a late announcement is
    // counted for its own case and not for the next.
    main.poll();
    EXPECT_EQ(returns, c.announced) << c.url;
  }
  // The centre is shared by the whole process and the observer writes to a local by reference, so
  // it must not stay registered after this test returns.
  center.removeObserver(token);
}

}  // namespace
}  // namespace quarro::app
