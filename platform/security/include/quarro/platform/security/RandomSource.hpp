// Where secret random bytes come from: the system's cryptographic source, or a scripted one in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "quarro/platform/security/Bytes.hpp"
#include "quarro/platform/security/SecurityError.hpp"

namespace quarro::platform::security {

class RandomSource {
 public:
  virtual ~RandomSource() = default;

  // Fills `out` completely, or fails with `randomSource` and leaves it unspecified.
  virtual std::expected<void, SecurityError> fill(std::span<std::uint8_t> out) = 0;

  std::expected<Bytes, SecurityError> bytes(std::size_t count);
  // A number in [0, bound), every value equally likely (no modulo bias); a bound of 0 is `invalidInput`.
  std::expected<std::uint32_t, SecurityError> uniform(std::uint32_t bound);
};

// OpenSSL's DRBG, seeded by the kernel.
class SystemRandomSource final : public RandomSource {
 public:
  std::expected<void, SecurityError> fill(std::span<std::uint8_t> out) override;
};

// The process-wide system source.
RandomSource& systemRandom();

}  // namespace quarro::platform::security
