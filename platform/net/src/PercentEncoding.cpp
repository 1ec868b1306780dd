// The net library's names for the foundation's percent-encoding.
#include "quarro/platform/foundation/PercentEncoding.hpp"

#include "quarro/platform/net/Http.hpp"

namespace quarro::platform::net {

// Forwards to the foundation's percent-encoding and returns its results unchanged. Both encoders
// pass the unreserved set, but a path segment goes through percentEncodeSegment and a query
// component through plain percentEncode.
std::string percentEncodePathSegment(std::string_view value) {
  return foundation::percentEncodeSegment(value, foundation::PercentSet::unreserved());
}

std::string percentEncodeQueryComponent(std::string_view value) {
  return foundation::percentEncode(value, foundation::PercentSet::unreserved());
}

std::optional<std::string> percentDecode(std::string_view value) {
  return foundation::percentDecode(value);
}

}  // namespace quarro::platform::net
