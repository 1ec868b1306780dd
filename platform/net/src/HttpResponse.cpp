// Header look-up on a received response.
#include <strings.h>

#include "quarro/platform/net/Http.hpp"

namespace quarro::platform::net {

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0) return value;
  }
  return std::nullopt;
}

}  // namespace quarro::platform::net
