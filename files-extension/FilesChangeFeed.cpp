// One feed poll per sweep: a token read once per process, a 600-second pause after a 405, never a failure.
#include "FilesChangeFeed.hpp"

#include <nlohmann/json.hpp>

#include "FilesLog.hpp"
#include "quarro/platform/fileprovider/DomainLayout.hpp"
#include "quarro/platform/fileprovider/NameHash.hpp"

namespace quarro::files {

// Follows the host's change feed for each domain, keeping its position in memory and in a file
// under the state folder. A poll copies the token and the pause out under the lock, asks the host
// with the lock released, then locks again to record the outcome and writes the file last.
std::filesystem::path FilesFeedTokenStore::url(const FilesSnapshotStore& store, const std::string& domainID) {
  return store.folder() / ("feed-" + platform::fileprovider::nameHashHex(domainID) + ".json");
}

void FilesFeedTokenStore::save(const FilesSnapshotStore& store, const std::optional<std::string>& token,
                               const std::string& domainID) {
  const auto file = url(store, domainID);
  if (!token || token->empty()) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    return;
  }
  if (!store.write(file.filename().string(), nlohmann::json(*token).dump())) {
    filesLog().error("could not persist the feed token: {}", "the state folder cannot be written");
  }
}

FilesChangeFeed::Answer FilesChangeFeed::poll(const DavSession& session, const std::string& domainID) {
  std::optional<platform::dispatch::Clock::TimePoint> pause;
  std::string token;
  {
    std::lock_guard guard(lock_);
    // The file is consulted only on a domain's first poll through this object, and a token already
    // in memory wins over it.
    if (loaded_.insert(domainID).second && !tokens_.contains(domainID)) {
      auto bytes = platform::fileprovider::readWholeFile(FilesFeedTokenStore::url(store_, domainID));
      // Parsing without exceptions turns malformed text into a value that is no string, so a
      // damaged file means starting with an empty token.
      const auto j = bytes ? nlohmann::json::parse(*bytes, nullptr, false) : nlohmann::json();
      if (j.is_string() && !j.get<std::string>().empty()) {
        tokens_[domainID] = j.get<std::string>();
      } else {
        tokens_.erase(domainID);
      }
    }
    if (auto p = unsupportedUntil_.find(domainID); p != unsupportedUntil_.end()) pause = p->second;
    if (auto t = tokens_.find(domainID); t != tokens_.end()) token = t->second;
  }
  if (pause && clock_->now() < *pause) return {};

  auto answer = session.changes(token, 0);
  // A failed request changes neither token nor pause, so the next poll asks again from the same
  // position.
  if (!answer) return {};
  if (!*answer) {
    {
      std::lock_guard guard(lock_);
      // With the clock at 1000 s, polls before 1600 s return unanswered without a request.
      unsupportedUntil_[domainID] = clock_->now() + kNoFeedPause;
      tokens_.erase(domainID);
    }
    FilesFeedTokenStore::save(store_, std::nullopt, domainID);
    filesLog().debug("change feed: the host has none; the sweep carries the mount");
    return {};
  }
  {
    std::lock_guard guard(lock_);
    tokens_[domainID] = (*answer)->token;
    unsupportedUntil_.erase(domainID);
  }
  FilesFeedTokenStore::save(store_, (*answer)->token, domainID);
  // Completeness is judged by the token that was sent, not the one just received: a first poll
  // with an empty token is incomplete even if the host flags it complete.
  return {(*answer)->containers, (*answer)->complete && !token.empty(), true};
}

void FilesChangeFeed::reset(const std::string& domainID) {
  {
    std::lock_guard guard(lock_);
    tokens_.erase(domainID);
    unsupportedUntil_.erase(domainID);
  }
  FilesFeedTokenStore::save(store_, std::nullopt, domainID);
}

}  // namespace quarro::files
