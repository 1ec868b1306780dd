// Which finished jobs the account is e-mailed about.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "models/JsonValue.hpp"

namespace quarro::app {

struct JobEmailSetting {
  enum Value { long_, all, failures, none };
  Value value = long_;

  static constexpr std::array<Value, 4> allCases{long_, all, failures, none};
  std::string_view rawValue() const noexcept;
  // Only the four texts, letter case included.
  static std::optional<JobEmailSetting> fromRaw(std::string_view text) noexcept;

  static json::Decoded<JobEmailSetting> fromJson(const json::Json& j);
  json::Json toJson() const;
  bool operator==(const JobEmailSetting&) const = default;
};

}  // namespace quarro::app
