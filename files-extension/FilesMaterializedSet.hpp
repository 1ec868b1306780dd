// Which directories the service keeps on disk, learnt from its materialized-items enumerator, stored in
// "materialized.json" with the service's anchor; directories that leave the set lose their snapshots.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FilesSnapshotStore.hpp"
#include "quarro/platform/dispatch/Clock.hpp"
#include "quarro/platform/fileprovider/Enumerator.hpp"
#include "quarro/platform/fileprovider/Manager.hpp"

namespace quarro::files {

// Keeps the set of directories in memory, backed by a JSON file in the snapshot store's folder.
// Callers flag it with markStale and read it through directories, which refreshes first, or
// through contains and paths, which answer from memory alone. The static save is the writing half;
// reading back happens inside the first refresh.
struct FilesMaterializedStore {
  FilesMaterializedStore() = delete;
  static void save(const FilesSnapshotStore& store, const std::set<std::string>& paths,
                   const std::optional<std::vector<std::uint8_t>>& anchor);
};

class FilesMaterializedSet {
 public:
  using Enumerator = platform::fileprovider::Enumerator;
  using SyncAnchor = platform::fileprovider::SyncAnchor;
  // Longest wait for a single answer: one page, one batch or one anchor.
  static constexpr std::chrono::seconds kWait{20};
  static constexpr std::chrono::seconds kRefreshEvery{60};

  FilesMaterializedSet(FilesSnapshotStore store, platform::dispatch::Clock& clock)
      : store_(std::move(store)), clock_(&clock) {}

  void markStale();
  void refreshIfNeeded(platform::fileprovider::Manager* manager);
  // The paths, shorter first, equal lengths in text order.
  std::vector<std::string> directories(platform::fileprovider::Manager* manager);
  // Does not load the stored file, so it finds nothing until a refresh or apply has filled the
  // set.
  bool contains(const std::string& path);
  std::set<std::string> paths();
  void apply(std::set<std::string> paths, const std::optional<SyncAnchor>& anchor);

  struct Delta {
    std::set<std::string> added;
    std::set<std::string> removed;
    std::optional<SyncAnchor> anchor;
  };
  // An empty result means the delta could not be obtained, not that nothing changed.
  std::optional<Delta> collectChanges(Enumerator& enumerator, const SyncAnchor& from);
  std::optional<std::pair<std::set<std::string>, std::optional<SyncAnchor>>> collectAll(
      Enumerator& enumerator);
  std::optional<SyncAnchor> currentAnchor(Enumerator& enumerator);

 private:
  FilesSnapshotStore store_;
  platform::dispatch::Clock* clock_;
  // Guards the fields below it.
  std::mutex lock_;
  std::set<std::string> paths_;
  std::optional<SyncAnchor> anchor_;
  bool loaded_ = false;
  // Starts true so that the first refresh enumerates even with a stored anchor.
  bool stale_ = true;
  std::optional<platform::dispatch::Clock::TimePoint> lastRefresh_;
};

}  // namespace quarro::files
