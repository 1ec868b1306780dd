// xdg-open's exit status says whether the desktop took the page; its output is not read and not logged.
#include "quarro/platform/webauth/XdgBrowserOpener.hpp"

#include "quarro/platform/process/Run.hpp"

namespace quarro::platform::webauth {

dispatch::Async<std::expected<void, WebAuthError>> XdgBrowserOpener::open(std::string url) {
  if (!isOpenableWebPage(url)) {
    co_return std::unexpected(WebAuthError{WebAuthErrorCode::invalidRequest,
                                           "Only secure (https) pages are opened in the browser."});
  }
  // Everything this needs is copied before the first suspension: the opener may be gone when it resumes.
  process::LaunchOptions options{.program = program_,
                                 .arguments = {std::move(url)},
                                 .standardInput = process::Stdio::null,
                                 .standardOutput = process::Stdio::null,
                                 .standardError = process::Stdio::null};
  auto ran = co_await process::runAsync(std::move(options));
  if (!ran) {
    co_return std::unexpected(WebAuthError{WebAuthErrorCode::browserUnavailable,
                                           "Couldn't open the web browser: " + ran.error().message});
  }
  if (!ran->status.success()) {
    co_return std::unexpected(WebAuthError{WebAuthErrorCode::browserUnavailable,
                                           "Couldn't open the web browser (xdg-open ended with status " +
                                               std::to_string(ran->status.number) + ")."});
  }
  co_return std::expected<void, WebAuthError>{};
}

}  // namespace quarro::platform::webauth
