// Why a web-authentication attempt ended without a callback.
#pragma once

#include <string>

namespace quarro::platform::webauth {

enum class WebAuthErrorCode {
  cancelled,           // the attempt was cancelled before the callback came
  browserUnavailable,  // the browser could not be opened
  invalidRequest,      // the page is not https, or the callback scheme is not a scheme
};

struct WebAuthError {
  WebAuthErrorCode code;
  std::string message;  // a sentence for the user; never carries the page's address

  bool operator==(const WebAuthError&) const = default;
};

}  // namespace quarro::platform::webauth
