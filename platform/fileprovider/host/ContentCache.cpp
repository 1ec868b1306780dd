// Cache files are named by a counter, never by anything the host sent.
#include "ContentCache.hpp"

#include <unistd.h>

#include <cerrno>
#include <expected>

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
  if (auto old = entries_.find(id); old != entries_.end()) {
    bytes_ -= old->second.size;
    fs::remove(old->second.file, ec);
  }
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
  std::lock_guard guard(lock_);
  const std::uint64_t freed = bytes_;
  std::error_code ignored;
  for (const auto& [id, entry] : entries_) fs::remove(entry.file, ignored);
  entries_.clear();
  bytes_ = 0;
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
    // An open file keeps its bytes through its descriptor; only the name goes.
    std::error_code ignored;
    fs::remove(oldest->second.file, ignored);
    bytes_ -= oldest->second.size;
    entries_.erase(oldest);
  }
}

void ContentCache::invalidate(const ItemIdentifier& id) {
  std::lock_guard guard(lock_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  std::error_code ignored;
  fs::remove(it->second.file, ignored);
  bytes_ -= it->second.size;
  entries_.erase(it);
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
