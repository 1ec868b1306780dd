// Reading and writing internet date-times (RFC 3339): "2026-01-02T03:04:05Z",
// "2026-01-02T03:04:05.123+02:00".
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quarro::platform::foundation {

// A point in calendar time.
using Date = std::chrono::system_clock::time_point;

// Whether the seconds carry a fraction.
enum class FractionalSeconds {
  none,      // "05": a fraction makes the text unreadable
  required,  // "05.123" (one or more digits): whole seconds make the text unreadable
};

class Iso8601 {
 public:
  // Reads full date, "T", time with colons, then "Z" or an offset "+HH:MM"/"-HH:MM"; none when the text
  // has another shape or a field is out of range. Digits beyond nanoseconds are dropped.
  static std::optional<Date> parse(std::string_view text, FractionalSeconds fraction);
  // Tries the form with fractional seconds first, then the whole-second form.
  static std::optional<Date> parseAny(std::string_view text);

  // Writes the date at `utcOffset` from UTC ("Z" when zero); with a fraction, three digits (milliseconds).
  static std::string format(Date date, FractionalSeconds fraction = FractionalSeconds::none,
                            std::chrono::minutes utcOffset = std::chrono::minutes{0});
  // The local time zone's offset from UTC at `date`.
  static std::chrono::minutes localUtcOffset(Date date);
};

}  // namespace quarro::platform::foundation
