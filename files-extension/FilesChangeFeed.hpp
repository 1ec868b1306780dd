// Asks the host's change feed, without waiting, which directories changed since the last answer, and keeps
// the feed position in a file and a pause for hosts that have no feed.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "DavSession.hpp"
#include "FilesSnapshotStore.hpp"
#include "quarro/platform/dispatch/Clock.hpp"

namespace quarro::files {

// The token file "feed-<hash of the domain>.json": one JSON string, present only for a non-empty token.
struct FilesFeedTokenStore {
  FilesFeedTokenStore() = delete;
  static std::filesystem::path url(const FilesSnapshotStore& store, const std::string& domainID);
  static void save(const FilesSnapshotStore& store, const std::optional<std::string>& token,
                   const std::string& domainID);
};

class FilesChangeFeed {
 public:
  struct Answer {
    std::vector<std::string> containers;
    bool complete = false;  // the host flagged it complete and the request carried a token
    bool answered = false;
  };
  static constexpr std::chrono::seconds kNoFeedPause{600};

  FilesChangeFeed(FilesSnapshotStore store, platform::dispatch::Clock& clock)
      : store_(std::move(store)), clock_(&clock) {}

  Answer poll(const DavSession& session, const std::string& domainID);
  // Forgets the domain's token and pause, and deletes its token file: the feed starts over.
  void reset(const std::string& domainID);

 private:
  FilesSnapshotStore store_;
  platform::dispatch::Clock* clock_;
  std::mutex lock_;
  std::map<std::string, std::string> tokens_;
  std::map<std::string, platform::dispatch::Clock::TimePoint> unsupportedUntil_;
  std::set<std::string> loaded_;
};

}  // namespace quarro::files
