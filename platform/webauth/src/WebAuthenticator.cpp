// Attempts end exactly once (callback, cancel, failure or abandonment). The "state" value of each ended
// attempt is remembered for a while, so that its callback arriving late, even while a newer attempt waits,
// is told apart and dropped. Addresses never reach the log: they carry codes and state values.
#include "quarro/platform/webauth/WebAuthenticator.hpp"

#include <cctype>
#include <deque>
#include <optional>

#include <boost/asio/post.hpp>
#include <boost/url/parse.hpp>

#include "quarro/platform/dispatch/Task.hpp"
#include "quarro/platform/log/Logger.hpp"

namespace quarro::platform::webauth {

namespace urls = boost::urls;

using Result = std::expected<std::string, WebAuthError>;

// An attempt is shared by its WebAuthSession handle and, while it waits, by State::current.
// start() installs it and spawns the task that asks the browser for the page; a callback,
// cancel(), an opener failure or a dropped handle then all go through State::end(), which sets
// `ended` and posts a completion if there is a result. The attempt points back to the State
// weakly, so a handle may outlive the authenticator and then does nothing. There are no locks:
// everything has to run on the main thread.
struct WebAuthSession::Attempt {
  std::weak_ptr<WebAuthenticator::State> owner;
  std::string scheme;
  std::optional<std::string> stateValue;  // the "state" query item of the page, if any
  WebAuthenticator::Completion completion;
  bool ended = false;
  dispatch::Task opening;
};

// Shared with the opening coroutine, so it can outlive the WebAuthenticator that made it.
struct WebAuthenticator::State {
  State(boost::asio::any_io_executor ex, BrowserOpener& b) : executor(std::move(ex)), browser(&b) {}

  boost::asio::any_io_executor executor;
  // Null once the authenticator is destroyed; the opening coroutine checks it before use.
  BrowserOpener* browser;
  log::Logger log{"app.quarro.webauth", "session"};
  std::shared_ptr<WebAuthSession::Attempt> current;
  std::deque<std::string> endedStateValues;  // newest last

  // Ends `attempt` once; with a result its completion is posted, without one (abandoned) it is dropped.
  void end(WebAuthSession::Attempt& attempt, std::optional<Result> result) {
    // Whichever ending comes first wins; a second cancel() or a late opener failure stops here.
    if (attempt.ended) return;
    attempt.ended = true;
    if (attempt.stateValue) {
      endedStateValues.push_back(*attempt.stateValue);
      // Ending a 17th attempt with a state value pushes out the oldest one, so the list stays at
      // 16.
      if (endedStateValues.size() > kRememberedAttempts) endedStateValues.pop_front();
    }
    // A refused attempt was never current, hence the comparison. Callers hold their own shared_ptr
    // to the attempt, because this reset may drop the State's reference while the attempt is still
    // in use below.
    if (current.get() == &attempt) current.reset();
    auto completion = std::move(attempt.completion);
    attempt.completion = nullptr;
    if (result && completion) {
      // Posting keeps the completion from running inside the caller, so it may start a new attempt
      // or drop the handle. Once posted it owns all it needs, and dropping the handle no longer
      // stops it.
      boost::asio::post(executor, [completion = std::move(completion),
                                   result = std::move(*result)]() mutable { completion(std::move(result)); });
    }
  }

  bool endedEarlier(const std::string& stateValue) const {
    return std::find(endedStateValues.begin(), endedStateValues.end(), stateValue) != endedStateValues.end();
  }

  static constexpr std::size_t kRememberedAttempts = 16;
};

namespace {

// Takes the scheme without its colon: "app.quarro" passes, while "app.quarro:" and "not a scheme"
// fail. The casts matter because the <cctype> functions are undefined for negative char values.
bool isScheme(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Schemes compare without regard to case, so "APP.QUARRO" matches "app.quarro". Checking the size
// first rejects "app.quarro.evil" and keeps std::equal within `b`.
bool sameScheme(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Values are compared percent-decoded, so a service may escape the same value differently in its
// redirect.
std::optional<std::string> stateValueOf(const urls::url_view& url) {
  auto params = url.params();
  auto found = params.find("state");
  // A bare "state" counts as no value, whereas "state=" gives an empty string, which is a value.
  if (found == params.end() || !(*found).has_value) return std::nullopt;
  return std::string((*found).value);
}

}  // namespace

WebAuthenticator::WebAuthenticator(boost::asio::any_io_executor mainExecutor, BrowserOpener& browser)
    : state_(std::make_shared<State>(std::move(mainExecutor), browser)) {}

WebAuthenticator::~WebAuthenticator() {
  if (auto current = state_->current) {
    current->opening.cancel();
    state_->end(*current, std::nullopt);
  }
  // A coroutine that still holds the State must not reach the browser, which need only outlive the
  // authenticator.
  state_->browser = nullptr;
}

WebAuthSession WebAuthenticator::start(std::string url, std::string callbackScheme, Completion completion) {
  // This comes before the new request is checked, so even a refused one abandons the attempt that
  // was waiting.
  if (auto previous = state_->current) {
    state_->log.info("an earlier sign-in page was left waiting; its callback will be ignored");
    state_->end(*previous, std::nullopt);
  }
  auto attempt = std::make_shared<WebAuthSession::Attempt>();
  attempt->owner = state_;
  attempt->scheme = callbackScheme;
  attempt->completion = std::move(completion);

  // `parsed` refers into `url`, so the state value and the host are copied out before `url` is
  // moved into the coroutine. The absolute-URI grammar has no fragment, so a page address with "#"
  // is refused.
  auto parsed = urls::parse_absolute_uri(url);
  if (!isOpenableWebPage(url) || !parsed || !isScheme(callbackScheme)) {
    state_->log.error("refused a sign-in page that is not https, or a callback scheme that is not a scheme");
    // The refusal is reported through the completion like any other ending; the returned handle is
    // already not waiting.
    state_->end(*attempt,
                std::unexpected(WebAuthError{WebAuthErrorCode::invalidRequest,
                                             "The sign-in page can't be opened: it is not a secure page."}));
    return WebAuthSession(std::move(attempt));
  }
  attempt->stateValue = stateValueOf(*parsed);
  // Installed before the opener is spawned, so a failure finds the attempt in place.
  state_->current = attempt;
  state_->log.info("opening the sign-in page on {} in the browser", std::string(parsed->encoded_host()));

  // The attempt is held weakly: an attempt that ended meanwhile ignores the opener's late answer.
  std::weak_ptr<WebAuthSession::Attempt> weakAttempt = attempt;
  attempt->opening =
      dispatch::spawn(state_->executor,
                      [state = state_, weakAttempt, url = std::move(url)]() mutable -> dispatch::Async<void> {
                        if (!state->browser) co_return;
                        auto opened = co_await state->browser->open(std::move(url));
                        auto attempt = weakAttempt.lock();
                        // A successful opening ends nothing: the attempt goes on waiting for its
                        // callback.
                        if (opened || !attempt || attempt->ended) co_return;
                        state->log.error("the browser could not be opened: {}", opened.error().message);
                        state->end(*attempt, std::unexpected(opened.error()));
                      });
  return WebAuthSession(std::move(attempt));
}

bool WebAuthenticator::handleCallbackUrl(std::string_view url) {
  // Unlike the page address, a callback may carry a fragment.
  auto parsed = urls::parse_uri(url);
  if (!parsed) {
    state_->log.info("ignored a handed-over address that is not a URL");
    return false;
  }
  // This copy keeps the attempt alive when end() resets State::current.
  auto current = state_->current;
  if (!current) {
    state_->log.info("ignored a callback: no sign-in is waiting");
    return false;
  }
  if (!sameScheme(parsed->scheme(), current->scheme)) return false;
  auto stateValue = stateValueOf(*parsed);
  // Checked before the waiting state, because a waiting page without a state value would otherwise
  // accept an old attempt's callback. It also means each page needs a fresh state value.
  if (stateValue && state_->endedEarlier(*stateValue)) {
    state_->log.info("ignored a late callback of an earlier sign-in");
    return false;
  }
  // Any web page can open a link of our scheme: one that does not carry the waiting page's state must not
  // end the wait, or the real callback after it would find nobody waiting.
  if (current->stateValue && stateValue != current->stateValue) {
    state_->log.warning("ignored a sign-in callback that is not the waiting sign-in's; still waiting");
    return false;
  }
  state_->log.info("sign-in callback received");
  state_->end(*current, std::string(url));
  return true;
}

bool WebAuthenticator::isWaiting() const {
  return state_->current != nullptr;
}

WebAuthSession& WebAuthSession::operator=(WebAuthSession&& other) noexcept {
  // Without this check, assigning a handle to itself would abandon its own attempt.
  if (this != &other) {
    abandon();
    attempt_ = std::move(other.attempt_);
  }
  return *this;
}

WebAuthSession::~WebAuthSession() {
  abandon();
}

void WebAuthSession::abandon() {
  if (!attempt_ || attempt_->ended) return;
  if (auto owner = attempt_->owner.lock()) owner->end(*attempt_, std::nullopt);
}

void WebAuthSession::cancel() {
  if (!attempt_ || attempt_->ended) return;
  auto owner = attempt_->owner.lock();
  if (!owner) return;
  owner->log.info("sign-in cancelled");
  // The opening task is not cancelled; if it fails later, it finds the attempt ended and reports
  // nothing.
  owner->end(*attempt_,
             std::unexpected(WebAuthError{WebAuthErrorCode::cancelled, "The sign-in was cancelled."}));
}

bool WebAuthSession::isWaiting() const {
  return attempt_ && !attempt_->ended;
}

}  // namespace quarro::platform::webauth
