// Rows by path, the oldest dropped first; a row remembered again counts from then.
#include "FilesRecentEntries.hpp"

#include "FilesItem.hpp"

namespace quarro::files {

void FilesRecentEntries::remember(const std::vector<DavEntry>& listing) {
  std::lock_guard guard(lock_);
  // A listing of 10000 rows starts at 1808. Directories in that tail use up places although they
  // are skipped below.
  const std::size_t from = listing.size() > kLimit ? listing.size() - kLimit : 0;
  for (std::size_t i = from; i < listing.size(); ++i) {
    const DavEntry& e = listing[i];
    if (e.isDir) continue;
    // The same number goes into the map and the queue, which ties a row to its latest queue entry.
    const std::uint64_t when = next_++;
    entries_.insert_or_assign(e.path, std::make_pair(e, when));
    order_.emplace_back(e.path, when);
  }
  while (order_.size() > kLimit) {
    auto it = entries_.find(order_.front().first);
    // A path remembered as 3 and again as 9 keeps its row when 3 is popped and loses it when 9 is.
    if (it != entries_.end() && it->second.second == order_.front().second) entries_.erase(it);
    order_.pop_front();
  }
}

// The queue entry stays behind; trimming later finds no row for it, or one with a newer number.
void FilesRecentEntries::forget(const std::string& path) {
  std::lock_guard guard(lock_);
  entries_.erase(path);
}

std::optional<DavEntry> FilesRecentEntries::find(const std::string& path,
                                                 const platform::fileprovider::ItemVersion& version) const {
  std::lock_guard guard(lock_);
  auto it = entries_.find(path);
  if (it == entries_.end() || FilesItem(it->second.first).itemVersion() != version) return std::nullopt;
  return it->second.first;
}

}  // namespace quarro::files
