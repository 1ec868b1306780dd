// Display text of byte counts and storage sizes.
#include "models/Bytes.hpp"

#include "quarro/platform/foundation/ByteFormat.hpp"

namespace quarro::app {

std::string Bytes::gigabytes(std::int64_t bytes) {
  return platform::foundation::formatBytes(bytes, platform::foundation::ByteStyle::binary);
}

std::string storageSizeLabel(std::int64_t gigabytes) {
  return platform::foundation::formatGigabytes(gigabytes,
                                               platform::foundation::GigabyteStyle::flooredTerabytes);
}

}  // namespace quarro::app
