// Byte counts as people read them, "." as decimal point whatever the locale.
#pragma once

#include <cstdint>
#include <string>

namespace quarro::platform::foundation {

enum class ByteStyle {
  // Powers of 1000, as download sizes are quoted: whole MB (rounded half up, at least 1) below 1 GB, then
  // GB to a tenth with a whole number bare: "512 MB", "1 GB", "1.5 GB".
  decimal,
  // Powers of 1024 labelled MB and GB, as storage is shown: whole MB (at least 1) below 1 GiB, one decimal
  // below 10 GiB, then whole GB: "512 MB", "1.0 GB", "11 GB".
  binary,
};

std::string formatBytes(std::int64_t bytes, ByteStyle style);

// Disk sizes the service counts in whole GB (of 1024 MB), shown in GB or TB (of 1024 GB).
enum class GigabyteStyle {
  exactTerabytes,    // TB only for whole multiples: "1 TB", "1536 GB"
  flooredTerabytes,  // TB from 1024 GB on, rounded down: "1023 GB", "1 TB" for 1536 GB
};

std::string formatGigabytes(std::int64_t gigabytes, GigabyteStyle style);

}  // namespace quarro::platform::foundation
