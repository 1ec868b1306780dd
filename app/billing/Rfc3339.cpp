// RFC 3339 texts to unix seconds: every "." followed by digits is removed, then the whole-second form is
// read.
#include "billing/Rfc3339.hpp"

#include <chrono>
#include <string>

#include "quarro/platform/foundation/Iso8601.hpp"

namespace quarro::app {

std::optional<std::int64_t> Rfc3339::unix(std::optional<std::string_view> text) {
  if (!text || text->empty()) return std::nullopt;
  std::string whole;
  whole.reserve(text->size());
  for (std::size_t i = 0; i < text->size();) {
    char c = (*text)[i];
    if (c == '.' && i + 1 < text->size() && (*text)[i + 1] >= '0' && (*text)[i + 1] <= '9') {
      ++i;
      while (i < text->size() && (*text)[i] >= '0' && (*text)[i] <= '9') ++i;
      continue;
    }
    whole.push_back(c);
    ++i;
  }
  using platform::foundation::FractionalSeconds;
  auto date = platform::foundation::Iso8601::parse(whole, FractionalSeconds::none);
  if (!date) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::seconds>(date->time_since_epoch()).count();
}

}  // namespace quarro::app
