// Names of the transport error codes, for logs and tests.
#include "quarro/platform/net/Http.hpp"

namespace quarro::platform::net {

// Maps a NetErrorCode to a string literal spelled like its enumerator, so callers never free the
// result.
const char* toString(NetErrorCode code) noexcept {
  switch (code) {
    case NetErrorCode::invalidUrl:
      return "invalidUrl";
    case NetErrorCode::timedOut:
      return "timedOut";
    case NetErrorCode::cancelled:
      return "cancelled";
    case NetErrorCode::cannotFindHost:
      return "cannotFindHost";
    case NetErrorCode::cannotConnect:
      return "cannotConnect";
    case NetErrorCode::tlsFailure:
      return "tlsFailure";
    case NetErrorCode::connectionLost:
      return "connectionLost";
    case NetErrorCode::badResponse:
      return "badResponse";
    case NetErrorCode::closed:
      return "closed";
  }
  // Reached only by a value outside the cases; without a default label, compilers can warn when a
  // new enumerator is left out.
  return "unknown";
}

}  // namespace quarro::platform::net
