// The decimal style counts in integers so large sizes stay exact.
#include "quarro/platform/foundation/ByteFormat.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quarro::platform::foundation {
namespace {

// One decimal with "." whatever the locale, as "%.1f" would give in the C locale.
std::string oneDecimal(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
  return ec == std::errc() ? std::string(buffer, end) : std::string();
}

// Sizes below half a megabyte, zero included, read "1 MB"; 1'500'000 bytes round up to "2 MB".
std::string decimal(std::int64_t bytes) {
  if (bytes < 1'000'000'000)
    return std::to_string(std::max<std::int64_t>(1, (bytes + 500'000) / 1'000'000)) + " MB";
  // Rounding looks at the remainder instead of adding half first, which could overflow near the
  // int64 limit. 1'550'000'000 gives 15 plus 1, so "1.6 GB"; 1'960'000'000 gives 20, so "2 GB".
  const std::int64_t tenths = bytes / 100'000'000 + (bytes % 100'000'000 >= 50'000'000 ? 1 : 0);
  if (tenths % 10 == 0) return std::to_string(tenths / 10) + " GB";
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " GB";
}

std::string binary(std::int64_t bytes) {
  const double b = static_cast<double>(bytes);
  const double g = b / 1073741824.0;
  // The unit is chosen from the unrounded size, and the lower bound of 1 keeps tiny sizes from
  // reading "0 MB".
  if (g < 1) return std::to_string(std::max<std::int64_t>(1, std::llround(b / 1048576.0))) + " MB";
  if (g < 10) return oneDecimal(g) + " GB";
  return std::to_string(std::llround(g)) + " GB";
}

}  // namespace

std::string formatBytes(std::int64_t bytes, ByteStyle style) {
  return style == ByteStyle::decimal ? decimal(bytes) : binary(bytes);
}

std::string formatGigabytes(std::int64_t gigabytes, GigabyteStyle style) {
  // Zero is also a multiple of 1024, so the exact style needs the lower bound to show "0 GB" and
  // not "0 TB".
  const bool terabytes =
      style == GigabyteStyle::exactTerabytes ? gigabytes >= 1024 && gigabytes % 1024 == 0 : gigabytes >= 1024;
  // Integer division does the rounding down: 2047 GB floored reads "1 TB".
  if (terabytes) return std::to_string(gigabytes / 1024) + " TB";
  return std::to_string(gigabytes) + " GB";
}

}  // namespace quarro::platform::foundation
