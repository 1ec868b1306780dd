// The domain's state folder and its snapshot files: compare a listing with the stored snapshot, save,
// forget a directory with everything below it, prune to a set, and the sweep generation.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FilesSnapshot.hpp"

namespace quarro::files {

class FilesSnapshotStore {
 public:
  // The domain's own folder below the container's state folder, named by the domain identifier's hash.
  static std::filesystem::path stateFolder(const std::filesystem::path& home, const std::string& domainID);

  explicit FilesSnapshotStore(std::filesystem::path folder) : folder_(std::move(folder)) {}
  const std::filesystem::path& folder() const { return folder_; }

  std::filesystem::path url(const std::string& path) const;
  std::pair<FilesChanges, FilesSnapshot> diff(const std::string& path,
                                              const std::vector<DavEntry>& listing) const;
  // The snapshot diff would give, without copying the changed rows.
  FilesSnapshot next(const std::string& path, const std::vector<DavEntry>& listing) const;
  void save(const FilesSnapshot& snapshot, const std::string& path) const;
  // The same with the snapshot encoded already.
  void saveEncoded(const std::string& bytes, const std::string& path) const;
  void forget(const std::string& path) const;
  void prune(const std::set<std::string>& keeping) const;
  std::vector<std::pair<std::filesystem::path, std::string>> storedSnapshots() const;
  // A stored snapshot, or none (missing, unreadable or not decodable); see FilesSnapshot::decode.
  std::optional<FilesSnapshot> load(const std::string& path, bool withVersions = true) const;

  std::uint64_t sweepGeneration() const;  // 0 when "anchor.json" is missing or not a number
  void bumpSweepGeneration() const;

  // Writes a state file in one step, creating the folder 0700; false on failure.
  bool write(const std::string& fileName, const std::string& bytes) const;

 private:
  std::pair<FilesChanges, FilesSnapshot> compare(const std::string& path,
                                                 const std::vector<DavEntry>& listing, bool keepRows) const;

  std::filesystem::path folder_;
};

}  // namespace quarro::files
