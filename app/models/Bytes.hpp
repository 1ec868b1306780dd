// Display text of byte counts and storage sizes.
#pragma once

#include <cstdint>
#include <string>

namespace quarro::app {

struct Bytes {
  Bytes() = delete;
  // Binary units labelled MB and GB: "1 MB", "1.0 GB", "11 GB".
  static std::string gigabytes(std::int64_t bytes);
};

// A size in whole GB: "1023 GB", "1 TB".
std::string storageSizeLabel(std::int64_t gigabytes);

}  // namespace quarro::app
