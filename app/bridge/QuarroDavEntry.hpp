// One listing row as the facade hands it out.
#pragma once

#include <cstdint>
#include <string>

namespace quarro::bridge {

struct QuarroDavEntry {
  std::string name;
  bool isDirectory = false;
  std::uint64_t size = 0;
  std::int64_t mtimeUnix = 0;  // 0 when the server gave none
  std::string etag;            // without quotes, empty when none

  bool operator==(const QuarroDavEntry&) const = default;
};

}  // namespace quarro::bridge
