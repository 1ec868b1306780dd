// One listing row of the share: an absolute path ("/" is the root) and what the host said about it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace quarro::files {

struct DavEntry {
  std::string path;  // begins with "/", no final "/"
  std::string name;
  bool isDir = false;
  std::uint64_t size = 0;
  std::optional<std::chrono::system_clock::time_point> mtime;  // whole seconds; none when the host gave none
  std::string etag;                                            // may be empty
  // The version the row stands for when it is not the one its tag or time name: the bytes of one of our
  // own uploads, known to be what the server holds under that tag. Empty for any other row.
  std::string version;
  friend bool operator==(const DavEntry&, const DavEntry&) = default;
};

}  // namespace quarro::files
