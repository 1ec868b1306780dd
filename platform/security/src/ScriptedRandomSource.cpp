// The scripted source hands out its bytes once, in order.
#include "quarro/platform/security/ScriptedRandomSource.hpp"

#include <algorithm>

namespace quarro::platform::security {

std::expected<void, SecurityError> ScriptedRandomSource::fill(std::span<std::uint8_t> out) {
  if (script_.size() - next_ < out.size()) {
    return std::unexpected(SecurityError{SecurityErrorCode::randomSource, "scripted random bytes ran out"});
  }
  std::copy_n(script_.begin() + static_cast<std::ptrdiff_t>(next_), out.size(), out.begin());
  next_ += out.size();
  return {};
}

}  // namespace quarro::platform::security
