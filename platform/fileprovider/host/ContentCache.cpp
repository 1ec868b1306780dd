// Cache files are named by a counter, never by anything the host sent. Removing a large file frees its pages
// and disk blocks there and then, which can take a good part of a second: dropped copies are removed on the
// cache's own thread, never in the file operation that made room or put a newer version in.
#include "ContentCache.hpp"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <expected>
#include <limits>

#include "quarro/platform/fileprovider/DomainLayout.hpp"

namespace quarro::platform::fileprovider {

namespace fs = std::filesystem;

ContentCache::ContentCache(fs::path folder, std::uint64_t budgetBytes)
    : folder_(std::move(folder)), budget_(budgetBytes) {
  // What an earlier run left is not trusted: its versions are unknown.
  std::error_code ignored;
  fs::remove_all(folder_ / "content", ignored);
  fs::remove_all(temporaryFolder(), ignored);
  createPrivateFolders(folder_ / "content");
  createPrivateFolders(temporaryFolder());
  remover_ = std::thread([this] { removeDropped(); });
}

ContentCache::~ContentCache() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  droppedChanged_.notify_all();
  remover_.join();
}

void ContentCache::removeDropped() {
  std::unique_lock guard(lock_);
  for (;;) {
    droppedChanged_.wait(guard, [&] { return !dropped_.empty() || stopping_; });
    if (dropped_.empty()) return;
    const fs::path file = std::move(dropped_.back());
    dropped_.pop_back();
    removing_ = true;
    guard.unlock();
    std::error_code ignored;
    fs::remove(file, ignored);
    guard.lock();
    removing_ = false;
    droppedChanged_.notify_all();
  }
}

// An open file keeps its bytes through its descriptor; only the name goes.
int ContentCache::refusal(std::uint64_t size) const {
  if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return EFBIG;
  struct statvfs st {};
  if (::statvfs(folder_.c_str(), &st) != 0) return 0;  // the download's own write will tell
  return size / st.f_frsize < st.f_blocks ? 0 : ENOSPC;
}

void ContentCache::dropLocked(std::map<ItemIdentifier, Entry>::iterator entry) {
  bytes_ -= entry->second.size;
  dropped_.push_back(std::move(entry->second.file));
  entries_.erase(entry);
  droppedChanged_.notify_all();
}

std::optional<fs::path> ContentCache::find(const ItemIdentifier& id, const ItemVersion& version) {
  std::lock_guard guard(lock_);
  auto it = entries_.find(id);
  if (it == entries_.end() || it->second.version != version) return std::nullopt;
  it->second.lastUse = ++clock_;
  return it->second.file;
}

std::expected<fs::path, int> ContentCache::insert(const ItemIdentifier& id, const ItemVersion& version,
                                                  const fs::path& file) {
  std::lock_guard guard(lock_);
  const fs::path target = folder_ / "content" / std::to_string(++counter_);
  if (::rename(file.c_str(), target.c_str()) != 0) return std::unexpected(errno);
  std::error_code ec;
  const auto size = fs::file_size(target, ec);
  if (auto old = entries_.find(id); old != entries_.end()) dropLocked(old);
  entries_[id] = Entry{target, version, ec ? 0 : size, ++clock_};
  bytes_ += ec ? 0 : size;
  trim(id);
  return target;
}

void ContentCache::makeRoom(std::uint64_t incoming) {
  std::lock_guard guard(lock_);
  trim(ItemIdentifier{}, incoming);
}

std::uint64_t ContentCache::evictAll() {
  std::unique_lock guard(lock_);
  const std::uint64_t freed = bytes_;
  // Whoever asks needs the space now: what waits to be removed goes here too.
  std::vector<fs::path> files = std::move(dropped_);
  dropped_.clear();
  for (auto& [id, entry] : entries_) files.push_back(std::move(entry.file));
  entries_.clear();
  bytes_ = 0;
  std::error_code ignored;
  for (const auto& file : files) fs::remove(file, ignored);
  droppedChanged_.wait(guard, [&] { return !removing_; });
  return freed;
}

void ContentCache::trim(const ItemIdentifier& keep, std::uint64_t incoming) {
  while (bytes_ + incoming > budget_ && !entries_.empty()) {
    auto oldest = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first == keep) continue;
      if (oldest == entries_.end() || it->second.lastUse < oldest->second.lastUse) oldest = it;
    }
    if (oldest == entries_.end()) return;
    dropLocked(oldest);
  }
}

void ContentCache::invalidate(const ItemIdentifier& id) {
  std::lock_guard guard(lock_);
  if (auto it = entries_.find(id); it != entries_.end()) dropLocked(it);
}

bool ContentCache::contains(const ItemIdentifier& id) {
  std::lock_guard guard(lock_);
  return entries_.contains(id);
}

std::vector<ItemIdentifier> ContentCache::identifiers() {
  std::lock_guard guard(lock_);
  std::vector<ItemIdentifier> out;
  for (const auto& [id, entry] : entries_) out.push_back(id);
  return out;
}

std::uint64_t ContentCache::bytes() {
  std::lock_guard guard(lock_);
  return bytes_;
}

}  // namespace quarro::platform::fileprovider
