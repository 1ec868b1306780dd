// RFC 3339 times as the orchestrator and the credentials file write them.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quarro::cli {

using SysTime = std::chrono::system_clock::time_point;

// UTC with "Z" and the fraction of the second without trailing zeros.
std::string formatRfc3339(SysTime t);
// Accepts "Z" or a "+hh:mm" offset and an optional fraction; nullopt for anything else.
std::optional<SysTime> parseRfc3339(std::string_view text);
// "YYYY-MM-DD HH:MM" in local time; the text unchanged when it is not RFC 3339.
std::string localMinute(const std::string& rfc3339);

}  // namespace quarro::cli
