// A 128-bit universally unique identifier: random version 4 values, text form and parsing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quarro/platform/foundation/Hex.hpp"

namespace quarro::platform::foundation {

class Uuid {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  // The nil UUID (all zero).
  constexpr Uuid() = default;
  explicit constexpr Uuid(const Bytes& bytes) : bytes_(bytes) {}

  // A fresh random UUID (version 4, RFC 4122 variant) from the system's random source.
  static Uuid random();
  // Reads "E621E1F8-C36C-495A-93FC-0C247A3E6E5F" in either letter case; none for any other shape.
  static std::optional<Uuid> parse(std::string_view text);

  // 8-4-4-4-12 hex text, upper-case as "E621E1F8-C36C-495A-93FC-0C247A3E6E5F" unless lower-case is asked
  // (install ids are written in lower case).
  std::string uuidString(HexCase letters = HexCase::upper) const;
  const Bytes& bytes() const noexcept { return bytes_; }

  friend bool operator==(const Uuid&, const Uuid&) = default;
  friend auto operator<=>(const Uuid&, const Uuid&) = default;

 private:
  Bytes bytes_{};
};

}  // namespace quarro::platform::foundation
