// What the workspace pages show of a workspace; here only its reading of orchestrator times.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace quarro::app {

struct WorkstationCardData {
  using Date = std::chrono::system_clock::time_point;
  // An RFC 3339 date-time, with fractional seconds or without, zone Z or an offset; else none.
  static std::optional<Date> parseDate(std::optional<std::string_view> text);
};

}  // namespace quarro::app
