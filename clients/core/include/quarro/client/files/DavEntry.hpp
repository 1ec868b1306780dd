// One row of a directory listing as the file server reports it.
#pragma once

#include <cstdint>
#include <string>

namespace quarro::client::files {

struct TDavEntry {
  std::string name;  // last component of the row's path, decoded
  bool isDirectory = false;
  std::uint64_t size = 0;
  std::int64_t mtimeUnix = 0;  // 0 when absent or unreadable
  std::string etag;            // without double quotes

  bool operator==(const TDavEntry&) const = default;
};

}  // namespace quarro::client::files
