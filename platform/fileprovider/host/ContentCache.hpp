// Downloaded contents of one domain, one file per item version, kept within a byte budget by dropping the
// least recently used first.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "quarro/platform/fileprovider/Item.hpp"

namespace quarro::platform::fileprovider {

class ContentCache {
 public:
  ContentCache(std::filesystem::path folder, std::uint64_t budgetBytes);
  ~ContentCache();
  ContentCache(const ContentCache&) = delete;
  ContentCache& operator=(const ContentCache&) = delete;

  // The file holding this version of the item, marked as just used; none when it is not cached.
  std::optional<std::filesystem::path> find(const ItemIdentifier& id, const ItemVersion& version);
  // Moves `file` in as this version of the item (replacing older ones) and trims the cache to its budget,
  // never dropping what was just added.
  std::expected<std::filesystem::path, int> insert(const ItemIdentifier& id, const ItemVersion& version,
                                                   const std::filesystem::path& file);
  // Drops the least recently used copies until `incoming` more bytes fit in the budget.
  void makeRoom(std::uint64_t incoming);
  // Drops every copy (open files keep their bytes until they are closed) and frees their disk space before
  // it returns; the bytes freed.
  std::uint64_t evictAll();
  void invalidate(const ItemIdentifier& id);
  bool contains(const ItemIdentifier& id);
  // Why a file of this size can never be kept (EFBIG: no offset reaches it, ENOSPC: the cache's disk is
  // smaller), or 0.
  int refusal(std::uint64_t size) const;
  std::vector<ItemIdentifier> identifiers();
  std::uint64_t bytes();
  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path temporaryFolder() const { return folder_ / "tmp"; }

 private:
  struct Entry {
    std::filesystem::path file;
    ItemVersion version;
    std::uint64_t size = 0;
    std::uint64_t lastUse = 0;
  };
  void trim(const ItemIdentifier& keep, std::uint64_t incoming = 0);
  void dropLocked(std::map<ItemIdentifier, Entry>::iterator entry);
  void removeDropped();

  std::filesystem::path folder_;
  std::uint64_t budget_;
  std::mutex lock_;
  std::map<ItemIdentifier, Entry> entries_;
  std::uint64_t clock_ = 0;
  std::uint64_t counter_ = 0;
  std::uint64_t bytes_ = 0;
  // Dropped copies whose files are still to be removed, and whether the remover is removing one.
  std::vector<std::filesystem::path> dropped_;
  bool removing_ = false;
  bool stopping_ = false;
  std::condition_variable droppedChanged_;
  std::thread remover_;
};

}  // namespace quarro::platform::fileprovider
