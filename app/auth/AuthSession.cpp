// Tokens, authorization codes and callback addresses never reach the log: lines say what happened, not
// with what.
#include "auth/AuthSession.hpp"

#include <algorithm>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include "quarro/platform/foundation/Base64.hpp"
#include "quarro/platform/log/Logger.hpp"
#include "quarro/platform/net/Http.hpp"
#include "quarro/platform/webauth/XdgBrowserOpener.hpp"

#include "auth/JWT.hpp"
#include "auth/Keychain.hpp"
#include "auth/PKCE.hpp"

namespace quarro::app {

namespace dispatch = platform::dispatch;

namespace {

// A lifetime beyond a year is taken as a year: the expiry must stay a representable moment.
constexpr std::int64_t kLongestLifetime = 366LL * 24 * 3600;

const platform::log::Logger& logger() {
  static const platform::log::Logger log("app.quarro.auth", "session");
  return log;
}

struct QueryItem {
  std::string name;
  std::optional<std::string> value;  // none for an item without "="
};

// The query items of a callback address; none when it has no query or cannot be decoded.
std::optional<std::vector<QueryItem>> queryItems(std::string_view url) {
  auto mark = url.find('?');
  if (mark == std::string_view::npos) return std::nullopt;
  auto query = url.substr(mark + 1);
  // The fragment is cut off before splitting, so "?code=a#top" leaves just "code=a".
  query = query.substr(0, query.find('#'));
  std::vector<QueryItem> items;
  if (query.empty()) return items;
  std::size_t start = 0;
  // The bound is inclusive so that a trailing "&" still yields its last, empty part: with "a=1&"
  // the second round starts at 4, the size of the query.
  while (start <= query.size()) {
    auto amp = query.find('&', start);
    auto part = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    auto eq = part.find('=');
    auto name = platform::net::percentDecode(part.substr(0, eq));
    if (!name) return std::nullopt;
    QueryItem item{*name, std::nullopt};
    // "a=" gets an empty value and "a" none at all. One part that cannot be decoded discards the
    // whole list, not just that item.
    if (eq != std::string_view::npos) {
      item.value = platform::net::percentDecode(part.substr(eq + 1));
      if (!item.value) return std::nullopt;
    }
    items.push_back(std::move(item));
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return items;
}

// The value of the first item of that name, when that item has one.
std::optional<std::string> firstValue(const std::vector<QueryItem>& items, std::string_view name) {
  for (const auto& item : items) {
    // The search ends at the first match even when it has no value, so a later duplicate is not
    // consulted.
    if (item.name == name) return item.value;
  }
  return std::nullopt;
}

}  // namespace

// The state shared by one runRefresh and the callers waiting for it in sharedRefresh. Both sides
// hold it by shared_ptr, so it outlives the session's own flight_ pointer.
struct AuthSession::RefreshFlight {
  // The expiry lies at the end of time, so waiters are woken by finish() and not by the clock.
  explicit RefreshFlight(const boost::asio::any_io_executor& executor)
      : wake(executor, boost::asio::steady_timer::time_point::max()) {}

  boost::asio::steady_timer wake;  // cancelled once the answer is in
  bool done = false;
  bool signOutOnRefusal = false;
  // A token request waits for it, so a failure is tried again; a profile refresh alone tries once.
  bool keepTrying = false;
  // The back-off before the next attempt; cancelled to try at once.
  dispatch::Task pause;
  // Stays empty after a refusal, a sign-out or an abandoned attempt; waiters take that as "no
  // token".
  std::optional<std::string> token;

  // done must be set before the timer is cancelled: a woken waiter leaves its loop by reading it.
  // After a sign-out this runs twice, from signOut and from Release, with the same end state.
  void finish() {
    done = true;
    wake.cancel();
  }
};

platform::webauth::WebAuthenticator& AuthServices::sharedWebAuthenticator() {
  // Declared before the authenticator built on it, so at exit it is destroyed after it.
  static platform::webauth::XdgBrowserOpener browser;
  static platform::webauth::WebAuthenticator authenticator(dispatch::MainExecutor::shared().executor(),
                                                           browser);
  return authenticator;
}

TokenStore& AuthServices::sharedTokenStore() {
  static TokenStore tokens(Keychain::deferred());  // probed on the token queue
  return tokens;
}

// tasks_ is built from env_, which relies on env_ being declared first in the class.
AuthSession::AuthSession(AuthServices services) : env_(std::move(services)), tasks_(env_.main->executor()) {
  restoreTask_ = tasks_.spawn(restore());
}

AuthSession::~AuthSession() {
  // The lifetime ends before the tasks are cancelled, so a Release unwinding in runRefresh sees a
  // dead guard and leaves flight_ alone.
  life_.end();
  tasks_.cancelAll();
}

dispatch::Async<void> AuthSession::restore() {
  // Taken before the load: a sign-out in the meantime raises epoch_, and the loaded tokens are
  // then not adopted.
  auto epoch = epoch_;
  auto loaded = co_await env_.tokens->loadOffMain();
  // The expiry plays no part here: an expired token is refreshed on first use.
  if (epoch == epoch_ && loaded) {
    bundle_ = loaded;
    subject = loaded->subject;
    applyClaims(loaded->id);
    // Set after the bundle and claims, so whoever reacts to it finds them in place.
    isSignedIn = true;
    logger().info("signed in from the stored session");
  }
  // Outside the condition, because a launch with nothing stored has also finished restoring.
  isRestoring = false;
}

dispatch::Async<void> AuthSession::waitForRestore() {
  if (restoreTask_ && !restoreTask_.isFinished()) (void)co_await restoreTask_.join();
}

void AuthSession::signIn() {
  lastError = std::nullopt;
  auto pair = PKCE::makeChallenge(*env_.random);
  // This value ties the callback to this sign-in: it goes out in the page address and is compared
  // in finishSignIn. The URL style of base64 lets it stand in a query.
  auto state = platform::foundation::base64Encode(PKCE::randomBytes(32, *env_.random),
                                                  platform::foundation::Base64Style::url);
  auto url = env_.client.authorizeUrl(pair.challenge, state);
  webSession_ =
      env_.webAuth->start(std::move(url), callbackScheme,
                          [this, alive = dispatch::LifetimeGuard(life_), verifier = pair.verifier,
                           state](std::expected<std::string, platform::webauth::WebAuthError> result) {
                            // The callback can come after the session is gone, so the guard is
                            // asked before any member is touched.
                            if (!alive.alive()) return;
                            tasks_.spawn(finishSignIn(std::move(result), verifier, state));
                          });
}

dispatch::Async<void> AuthSession::finishSignIn(
    std::expected<std::string, platform::webauth::WebAuthError> result, std::string verifier,
    std::string state) {
  if (!result) {
    // Closing the page is no error: lastError stays empty, as signIn left it.
    if (result.error().code == platform::webauth::WebAuthErrorCode::cancelled) co_return;
    logger().notice("sign-in page failed");
    lastError = result.error().message;
    co_return;
  }
  auto items = queryItems(*result);
  auto code = items ? firstValue(*items, "code") : std::nullopt;
  if (!code) {
    logger().notice("sign-in callback without an authorization code");
    lastError = std::string("No authorization code in callback");
    co_return;
  }
  // A missing state compares unequal too and is refused. The check comes before the exchange, so
  // the code of a foreign callback is not sent on.
  if (firstValue(*items, "state") != state) {
    logger().warning("sign-in callback refused: its state is not this sign-in's");
    lastError = std::string("State mismatch (possible CSRF)");
    co_return;
  }
  // One count covers both awaits below, the exchange and the save inside persist.
  auto epoch = epoch_;
  auto tokens = co_await env_.client.exchange(*code, verifier);
  if (epoch != epoch_) {
    logger().info("a sign-in answer arrived after signing out; dropped");
    co_return;
  }
  if (!tokens) {
    lastError = "Token exchange failed: " + tokens.error().description();
    co_return;
  }
  bool adopted = co_await persist(std::move(*tokens), std::nullopt, epoch);
  // persist also answers true when the keychain refused the tokens, so isSignedIn is asked as
  // well.
  if (adopted && *isSignedIn) {
    logger().info("signed in");
    env_.analytics->track("sign_in");
  }
}

// True means the tokens are now in bundle_, saved or not; false means a sign-out came during the
// save. Callers pass the epoch they started under, not the current one.
dispatch::Async<bool> AuthSession::persist(OAuthTokens tokens, std::optional<std::string> previousRefresh,
                                           std::uint64_t epoch) {
  // A reply without a refresh token keeps the previous one, or an empty string at first sign-in.
  // The lifetime is clamped: -5 becomes 0, so the next validAccessToken refreshes, and anything
  // above 31,622,400 seconds becomes that.
  TokenBundle fresh{
      std::move(tokens.accessToken),
      tokens.refreshToken ? std::move(*tokens.refreshToken) : previousRefresh.value_or(std::string()),
      std::move(tokens.idToken),
      env_.clock->wallNow() +
          std::chrono::seconds(std::clamp<std::int64_t>(tokens.expiresIn, 0, kLongestLifetime)),
      {},
  };
  fresh.subject = JWT::subject(fresh.id);
  bool saved = co_await env_.tokens->saveOffMain(fresh);
  // A sign-out while saving queued its delete behind this save: the keychain is already clean again.
  if (epoch != epoch_) {
    logger().info("tokens arrived after signing out; dropped");
    co_return false;
  }
  // Memory takes the tokens even when the save failed, because a rotated refresh token may have
  // made the old one useless.
  bundle_ = fresh;
  subject = fresh.subject;
  applyClaims(fresh.id);
  if (saved) {
    lastError = std::nullopt;
    isSignedIn = true;
  } else {
    logger().error("the keychain refused the session");
    lastError = std::string("Couldn't save your session to the keychain. Please try again.");
  }
  co_return true;
}

dispatch::Async<std::optional<std::string>> AuthSession::validAccessToken() {
  co_await waitForRestore();
  if (!bundle_) co_return std::nullopt;
  // With exactly 30 seconds left the token is refreshed; with 31 it is handed out as it is.
  if (env_.clock->wallNow() + refreshMargin >= bundle_->expiresAt) {
    auto token = co_await sharedRefresh(true);
    co_return token;
  }
  co_return bundle_->access;
}

dispatch::Async<std::optional<std::string>> AuthSession::currentRefreshToken() {
  co_await waitForRestore();
  if (!bundle_ || bundle_->refresh.empty()) co_return std::nullopt;
  co_return bundle_->refresh;
}

dispatch::Async<void> AuthSession::refreshProfile() {
  co_await waitForRestore();
  if (!bundle_) co_return;
  (void)co_await sharedRefresh(false);
}

void AuthSession::retryNow() {
  // The moved time serves a refresh not yet started, the cancelled pause one already waiting.
  // runRefresh goes from the pause straight to its request.
  retryAt_ = env_.clock->now();
  if (flight_) flight_->pause.cancel();
}

// Joins the running refresh or starts one, then waits for its token.
dispatch::Async<std::optional<std::string>> AuthSession::sharedRefresh(bool forToken) {
  auto flight = flight_;
  if (!flight) {
    flight = std::make_shared<RefreshFlight>(env_.main->executor());
    flight_ = flight;
    tasks_.spawn(runRefresh(flight));
  }
  // The flags are only ever raised: a token request joining a profile refresh makes it retry and
  // sign out on refusal. runRefresh reads them after each answer, so a late joiner still counts.
  flight->signOutOnRefusal = flight->signOutOnRefusal || forToken;
  flight->keepTrying = flight->keepTrying || forToken;
  while (!flight->done) {
    boost::system::error_code ignored;
    // Cancelling the timer completes the wait with an error, which would throw if not redirected.
    // Since a cancelled caller wakes the same way, done tells the two apart; that caller leaves
    // and the refresh goes on for the others.
    co_await flight->wake.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
    if (!flight->done) co_await dispatch::checkCancellation();
  }
  co_return flight->token;
}

dispatch::Async<void> AuthSession::runRefresh(std::shared_ptr<RefreshFlight> flight) {
  // Whatever happens, and even when the session goes away, the waiters are let go.
  struct Release {
    AuthSession* session;
    std::shared_ptr<RefreshFlight> flight;
    dispatch::LifetimeGuard alive;
    ~Release() {
      // After a sign-out flight_ may already hold a newer refresh, which must not be cleared by
      // this one.
      if (alive.alive() && session->flight_ == flight) session->flight_.reset();
      flight->finish();
    }
  } release{this, flight, life_};
  auto epoch = epoch_;
  for (;;) {
    // Every caller shares the back-off: a failure makes the next attempt wait, whoever asks.
    if (env_.clock->now() < retryAt_) {
      // Kept in the flight so that retryNow and signOut can cut the wait short without cancelling
      // this task.
      flight->pause = tasks_.spawn(env_.clock->sleepUntil(retryAt_));
      (void)co_await flight->pause.join();
      // The join also returns when the pause was cancelled, so cancellation of this task and a
      // sign-out are checked separately.
      co_await dispatch::checkCancellation();
      if (epoch != epoch_) co_return;
    }
    // Copied, because a sign-out during the request resets bundle_, and persist needs it if the
    // reply brings no new one.
    std::string refreshToken = bundle_ ? bundle_->refresh : std::string();
    auto answer = co_await env_.client.refresh(refreshToken);
    if (epoch != epoch_) {
      logger().info("a refresh answer arrived after signing out; dropped");
      co_return;
    }
    // A refusal is an answer too: the service was reached, so the back-off starts over.
    if (answer || answer.error().isRefusal()) {
      failures_ = 0;
      retryAt_ = {};
      if (*serviceUnreachable) {
        logger().info("the sign-in service answers again");
        serviceUnreachable = false;
      }
    }
    if (answer) {
      bool adopted = co_await persist(std::move(*answer), refreshToken, epoch);
      if (adopted) flight->token = bundle_->access;
      co_return;
    }
    if (answer.error().isRefusal()) {
      logger().notice("the sign-in service refused the refresh token ({})", answer.error().description());
      // signOut finishes the flight with its token still empty, which releases the callers with
      // nothing. A refused profile refresh on its own keeps the session.
      if (flight->signOutOnRefusal) signOut(false);
      co_return;
    }
    ++failures_;
    // Failures 1 to 5 give 2, 4, 8, 16 and 32 seconds, the last cut to 30. Capping the exponent at
    // 10 keeps the shift from overflowing in a long outage.
    auto wait =
        std::min<std::chrono::seconds>(firstRetry * (1LL << std::min(failures_ - 1, 10)), longestRetry);
    retryAt_ = env_.clock->now() + wait;
    if (!*serviceUnreachable) serviceUnreachable = true;
    logger().warning("couldn't refresh the session ({}); still signed in, trying again in {} s",
                     answer.error().description(), wait.count());
    // A profile refresh leaves here, but retryAt_ stays and delays whoever asks next.
    if (!flight->keepTrying) co_return;
  }
}

void AuthSession::signOut(bool byUser) {
  restoreTask_.cancel();
  // Raised before anything else is undone, so that every await still running under the old count
  // drops its result.
  ++epoch_;
  // A refresh waiting out its back-off lets its callers go with nothing.
  if (auto flight = std::exchange(flight_, nullptr)) {
    flight->pause.cancel();
    flight->finish();
  }
  failures_ = 0;
  retryAt_ = {};
  if (*serviceUnreachable) serviceUnreachable = false;
  if (byUser) env_.analytics->track("sign_out");
  std::optional<std::string> lastToken;
  // An expired token is not passed on: analytics then gets none.
  if (bundle_ && bundle_->expiresAt > env_.clock->wallNow()) lastToken = bundle_->access;
  env_.analytics->sessionEnded(lastToken);
  if (bundle_ && env_.unregisterPush) env_.unregisterPush(bundle_->access);
  bundle_.reset();
  env_.tokens->clearOffMain();
  if (env_.signOutTool) env_.signOutTool();
  if (byUser) {
    logger().info("signed out");
  } else {
    logger().info("signed out: the session is no longer valid");
  }
  // The cancelled restore may not reach its own last line, so the flag is lowered here.
  isRestoring = false;
  isSignedIn = false;
  subject = std::string();
  email = std::string();
  displayName = std::string();
  provider = SignInProvider::emailPassword();
  picture = std::string();
}

void AuthSession::applyClaims(const std::string& idToken) {
  email = JWT::email(idToken);
  displayName = JWT::name(idToken);
  provider = JWT::provider(idToken);
  // A token without a picture claim leaves the shown picture alone; signOut clears it itself.
  if (auto url = JWT::picture(idToken); !url.empty()) picture = std::move(url);
}

}  // namespace quarro::app
