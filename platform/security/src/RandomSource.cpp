// Random bytes from OpenSSL's DRBG, and unbiased bounded numbers by rejection.
#include "quarro/platform/security/RandomSource.hpp"

#include <openssl/rand.h>

#include <climits>

#include "OpenSsl.hpp"

namespace quarro::platform::security {

// A failed fill drops the buffer, so callers never see partly random bytes.
std::expected<Bytes, SecurityError> RandomSource::bytes(std::size_t count) {
  Bytes out(count);
  if (auto filled = fill(out); !filled) return std::unexpected(filled.error());
  return out;
}

// Each draw is four bytes read as a big-endian number. Fewer than half of all values are ever
// rejected, so the loop ends quickly unless the source fails.
std::expected<std::uint32_t, SecurityError> RandomSource::uniform(std::uint32_t bound) {
  if (bound == 0) return std::unexpected(SecurityError{SecurityErrorCode::invalidInput, "random bound of 0"});
  // Values at or above the largest multiple of `bound` would favour the low results: draw again.
  const std::uint64_t range = std::uint64_t{1} << 32;
  // For a bound of 10,000 the remainder is 7,296 and the limit 4,294,960,000. A power of two gives
  // the full 2^32, which needs the 64-bit type and rejects nothing.
  const std::uint64_t limit = range - range % bound;
  for (;;) {
    std::uint8_t raw[4];
    if (auto filled = fill(raw); !filled) return std::unexpected(filled.error());
    std::uint64_t value =
        std::uint64_t{raw[0]} << 24 | std::uint64_t{raw[1]} << 16 | std::uint64_t{raw[2]} << 8 | raw[3];
    if (value < limit) return static_cast<std::uint32_t>(value % bound);
  }
}

std::expected<void, SecurityError> SystemRandomSource::fill(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    // RAND_bytes takes an int count, so larger requests go in pieces.
    std::size_t chunk = std::min<std::size_t>(out.size(), INT_MAX);
    if (RAND_bytes(out.data(), static_cast<int>(chunk)) != 1) {
      return std::unexpected(openSslFailure(SecurityErrorCode::randomSource, "the random source failed"));
    }
    out = out.subspan(chunk);
  }
  return {};
}

RandomSource& systemRandom() {
  // Built on first use and shared by every caller.
  static SystemRandomSource source;
  return source;
}

}  // namespace quarro::platform::security
