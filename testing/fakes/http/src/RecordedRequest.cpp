// Header look-up on a request the fake server received.
#include <strings.h>

#include "quarro/testing/FakeHttpServer.hpp"

namespace quarro::testing {

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (::strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return std::nullopt;
}

}  // namespace quarro::testing
