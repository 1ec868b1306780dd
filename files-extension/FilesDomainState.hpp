// Everything the extension keeps for one domain beyond a single call: its state folder, change-feed
// follower, materialized set and sweep state. Shared by every object of that domain in the process, and
// never by two domains.
#pragma once

#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "FilesChangeFeed.hpp"
#include "FilesRecentEntries.hpp"
#include "FilesSnapshotStore.hpp"
#include "quarro/platform/dispatch/Clock.hpp"
#include "quarro/platform/fileprovider/Domain.hpp"
#include "quarro/platform/fileprovider/Manager.hpp"
#include "quarro/platform/fileprovider/WorkQueue.hpp"

namespace quarro::files {

class FilesMaterializedSet;

struct FilesWorkingSetState {
  std::mutex lock;
  long cursor = 0;
  std::deque<std::string> carried;
  bool sweeping = false;
  std::optional<platform::dispatch::Clock::TimePoint> lastSweep;  // none: the distant past
  bool feedAnswering = false;
};

class FilesDomainState {
 public:
  // The state of `domain` below `home`; one object per state folder while anyone holds it.
  static std::shared_ptr<FilesDomainState> forDomain(
      const platform::fileprovider::Domain& domain, const std::filesystem::path& home,
      platform::fileprovider::ManagerLookup managerLookup,
      platform::dispatch::Clock& clock = platform::dispatch::Clock::system());
  FilesDomainState(platform::fileprovider::Domain domain, std::filesystem::path home,
                   platform::fileprovider::ManagerLookup managerLookup, platform::dispatch::Clock& clock);
  ~FilesDomainState();

  const platform::fileprovider::Domain domain;
  const std::filesystem::path home;
  const platform::fileprovider::ManagerLookup managerLookup;
  platform::dispatch::Clock& clock;
  const FilesSnapshotStore store;
  FilesChangeFeed feed;
  FilesWorkingSetState workingSet;
  FilesRecentEntries recent;
  std::unique_ptr<FilesMaterializedSet> materialized;

  std::shared_ptr<platform::fileprovider::Manager> manager() const;
};

// The enumerators' concurrent queue "app.quarro.files.enumerate", and the queue entry points run on.
platform::fileprovider::WorkQueue& enumerateQueue();
platform::fileprovider::WorkQueue& globalQueue();

}  // namespace quarro::files
