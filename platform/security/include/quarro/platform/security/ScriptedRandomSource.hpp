// Test double of the random source: hands out the given bytes in order, then fails like a broken source.
#pragma once

#include <cstddef>

#include "quarro/platform/security/RandomSource.hpp"

namespace quarro::platform::security {

class ScriptedRandomSource final : public RandomSource {
 public:
  explicit ScriptedRandomSource(Bytes script) : script_(std::move(script)) {}

  std::expected<void, SecurityError> fill(std::span<std::uint8_t> out) override;

  // Bytes handed out so far.
  std::size_t consumed() const { return next_; }

 private:
  Bytes script_;
  std::size_t next_ = 0;
};

}  // namespace quarro::platform::security
