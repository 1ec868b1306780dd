// Display text of byte counts and storage sizes.
#include "models/Bytes.hpp"

#include <fmt/format.h>
#include <quarro/platform/foundation/ByteFormat.hpp>

namespace quarro::app {

std::string Bytes::gigabytes(std::int64_t bytes) {
  return platform::foundation::formatBytes(bytes, platform::foundation::ByteStyle::binary);
}

std::string storageSizeLabel(std::int64_t gigabytes) {
  if (gigabytes < 1024) return fmt::format("{} GB", gigabytes);
  return fmt::format("{} TB", gigabytes / 1024);
}

}  // namespace quarro::app
