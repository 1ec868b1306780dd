// The file rows of the latest listings, so a file opened at the version a listing showed needs no look of
// its own before it is read. Bounded: of a folder of a million entries only its last rows are kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "DavEntry.hpp"
#include "quarro/platform/fileprovider/Item.hpp"

namespace quarro::files {

class FilesRecentEntries {
 public:
  static constexpr std::size_t kLimit = 8192;

  void remember(const std::vector<DavEntry>& listing);
  // The row of `path` when it showed this very version.
  std::optional<DavEntry> find(const std::string& path,
                               const platform::fileprovider::ItemVersion& version) const;
  void forget(const std::string& path);

 private:
  mutable std::mutex lock_;
  std::unordered_map<std::string, std::pair<DavEntry, std::uint64_t>> entries_;  // path -> row, when
  std::deque<std::pair<std::string, std::uint64_t>> order_;
  std::uint64_t next_ = 0;
};

}  // namespace quarro::files
