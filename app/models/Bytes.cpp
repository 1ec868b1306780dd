// Display text of byte counts and storage sizes.
#include "models/Bytes.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace quarro::app {

std::string Bytes::gigabytes(std::int64_t bytes) {
  const double b = static_cast<double>(bytes);
  const double g = b / 1073741824.0;
  if (g < 1) return fmt::format("{} MB", std::max<std::int64_t>(1, std::llround(b / 1048576.0)));
  if (g < 10) return fmt::format("{:.1f} GB", g);
  return fmt::format("{} GB", std::llround(g));
}

std::string storageSizeLabel(std::int64_t gigabytes) {
  if (gigabytes < 1024) return fmt::format("{} GB", gigabytes);
  return fmt::format("{} TB", gigabytes / 1024);
}

}  // namespace quarro::app
