/*
 * Words the time a device was last seen as one line that gets coarser with age: just now, minutes,
 * hours, days, then a calendar date. The overload without a clock passes the current time to the
 * other, so a caller with a fixed `now` gets a repeatable answer.
 */
#include "account/DeviceFormat.hpp"

#include <ctime>

#include "workspaces/WorkstationCardData.hpp"

namespace quarro::app {
namespace {

// "MMM d" in the en_US locale.
std::string monthDay(DeviceFormat::Date date) {
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t t = std::chrono::system_clock::to_time_t(date);
  std::tm local{};
  if (!localtime_r(&t, &local)) return "";
  return std::string(months[local.tm_mon]) + " " + std::to_string(local.tm_mday);
}

}  // namespace

std::string DeviceFormat::lastActive(const std::optional<std::string>& lastSeen) {
  return lastActive(lastSeen, std::chrono::system_clock::now());
}

std::string DeviceFormat::lastActive(const std::optional<std::string>& lastSeen, Date now) {
  auto seen =
      WorkstationCardData::parseDate(lastSeen ? std::optional<std::string_view>(*lastSeen) : std::nullopt);
  if (!seen) return "Last active recently";
  auto e = std::chrono::duration_cast<std::chrono::seconds>(now - *seen).count();
  // A time ahead of `now` gives a negative count and lands here too.
  if (e <= 59) return "Last active just now";
  if (e >= 604800) return "Last active " + monthDay(*seen);
  // Division rounds down: 7199 seconds is 1 hour, so no "s" is added.
  auto [n, unit] = e < 3600    ? std::pair{e / 60, " minute"}
                   : e < 86400 ? std::pair{e / 3600, " hour"}
                               : std::pair{e / 86400, " day"};
  return "Last active " + std::to_string(n) + unit + (n >= 2 ? "s" : "") + " ago";
}

}  // namespace quarro::app
