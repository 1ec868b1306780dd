// Opens a web page in the user's browser; the seam between the web-authentication session and the desktop.
#pragma once

#include <expected>
#include <string>

#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/webauth/WebAuthError.hpp"

namespace quarro::platform::webauth {

class BrowserOpener {
 public:
  virtual ~BrowserOpener() = default;

  // Completes once the browser was asked to show `url` (an https address), or with why it could not be.
  virtual dispatch::Async<std::expected<void, WebAuthError>> open(std::string url) = 0;
};

// True for an absolute https URL with a host: the only pages handed to a browser.
bool isOpenableWebPage(std::string_view url);

}  // namespace quarro::platform::webauth
