// The web-authentication session of the desktop: shows a sign-in page in the user's browser and waits for
// the service to redirect to the app's own URL scheme (such as "app.quarro:"), which the desktop hands to
// the app and the app feeds in through handleCallbackUrl(). One attempt waits at a time. Confined to the
// main thread; completions are posted to it.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>

#include "quarro/platform/webauth/BrowserOpener.hpp"
#include "quarro/platform/webauth/WebAuthError.hpp"

namespace quarro::platform::webauth {

class WebAuthSession;

class WebAuthenticator {
 public:
  // The callback URL as received, or why the attempt ended without one.
  using Completion = std::function<void(std::expected<std::string, WebAuthError>)>;

  // `browser` must outlive this object.
  WebAuthenticator(boost::asio::any_io_executor mainExecutor, BrowserOpener& browser);
  // Abandons a waiting attempt.
  ~WebAuthenticator();
  WebAuthenticator(const WebAuthenticator&) = delete;
  WebAuthenticator& operator=(const WebAuthenticator&) = delete;

  // Opens `url` (https only) and waits for a callback whose scheme is `callbackScheme`. An attempt still
  // waiting is abandoned: its completion never runs. `completion` runs once, on the main executor, unless
  // the attempt is abandoned.
  WebAuthSession start(std::string url, std::string callbackScheme, Completion completion);

  // Offers a URL handed to the app. True when it went to the waiting attempt: its scheme matches and, when
  // the page carried a "state" value, it carries the same one (the first "state" item counts). Anything
  // else is dropped and the attempt keeps waiting.
  bool handleCallbackUrl(std::string_view url);

  bool isWaiting() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The handle of one attempt. Dropping it while the attempt waits abandons the attempt.
class WebAuthSession {
 public:
  WebAuthSession() = default;
  WebAuthSession(WebAuthSession&& other) noexcept = default;
  WebAuthSession& operator=(WebAuthSession&& other) noexcept;
  ~WebAuthSession();

  // Ends a waiting attempt; its completion runs with `cancelled`. Later callbacks of it are ignored.
  void cancel();
  bool isWaiting() const;

  struct Attempt;
  explicit WebAuthSession(std::shared_ptr<Attempt> attempt) : attempt_(std::move(attempt)) {}

 private:
  void abandon();
  std::shared_ptr<Attempt> attempt_;
};

}  // namespace quarro::platform::webauth
