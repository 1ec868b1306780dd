// Snapshot files named by the name hash of their directory path, written atomically and 0600.
#include "FilesSnapshotStore.hpp"

#include <nlohmann/json.hpp>

#include "FilesLog.hpp"
#include "quarro/platform/fileprovider/DomainLayout.hpp"
#include "quarro/platform/fileprovider/NameHash.hpp"

namespace quarro::files {

namespace fs = std::filesystem;
using platform::fileprovider::nameHashHex;

fs::path FilesSnapshotStore::stateFolder(const fs::path& home, const std::string& domainID) {
  platform::fileprovider::DomainRoots roots;
  roots.dataRoot = home;
  return platform::fileprovider::DomainLayout(roots, domainID).extensionStateFolder();
}

// A hash cannot be turned back into a path, so whoever walks the folder takes the path from inside
// each snapshot.
fs::path FilesSnapshotStore::url(const std::string& path) const {
  return folder_ / (nameHashHex(path) + ".json");
}

std::optional<FilesSnapshot> FilesSnapshotStore::load(const std::string& path, bool withVersions) const {
  auto bytes = platform::fileprovider::readWholeFile(url(path));
  if (!bytes) return std::nullopt;
  return FilesSnapshot::decode(*bytes, withVersions);
}

std::pair<FilesChanges, FilesSnapshot> FilesSnapshotStore::diff(const std::string& path,
                                                                const std::vector<DavEntry>& listing) const {
  return compare(path, listing, true);
}

FilesSnapshot FilesSnapshotStore::next(const std::string& path, const std::vector<DavEntry>& listing) const {
  return compare(path, listing, false).second;
}

// Builds the next snapshot from the listing and sets its generation by comparing with the stored
// one. Nothing is saved here: until the caller saves the result, the same listing gives the same
// answer again.
std::pair<FilesChanges, FilesSnapshot> FilesSnapshotStore::compare(const std::string& path,
                                                                   const std::vector<DavEntry>& listing,
                                                                   bool keepRows) const {
  // A missing or undecodable snapshot counts as an empty one of generation 0, so each row is new
  // and nothing is removed.
  const FilesSnapshot old = load(path).value_or(FilesSnapshot{});
  FilesSnapshot next;
  next.versions = FilesSnapshot::of(listing);
  next.path = path;
  FilesChanges changes;
  bool changed = false;
  for (const auto& e : listing) {
    const auto before = old.versions.find(e.name);
    // The lookup in next.versions inserts nothing, since of() has entered each name of this
    // listing. With a name listed twice, both rows are compared by the later one's version.
    if (before != old.versions.end() && before->second == next.versions[e.name]) continue;
    changed = true;
    // Set before this line, the flag moves the generation on even when no rows are kept, so next()
    // and diff() agree on it.
    if (!keepRows) continue;
    changes.updated.push_back(e);
    if (e.isDir) changes.updatedDirectories.push_back(e.name);
  }
  for (const auto& [name, version] : old.versions) {
    if (!next.versions.contains(name)) changes.removed.push_back(name);
  }
  if (!changed && changes.removed.empty()) {
    // An unchanged folder keeps its generation: 7 stays 7. An empty folder listed for the first
    // time goes from 0 to 1, because 0 is kept for never listed.
    next.generation = std::max<std::uint64_t>(old.generation, 1);
  } else {
    // A damaged file may hold the largest value; wrapping to 1 still gives an anchor that differs.
    next.generation = old.generation == UINT64_MAX ? 1 : old.generation + 1;
  }
  return {std::move(changes), std::move(next)};
}

bool FilesSnapshotStore::write(const std::string& fileName, const std::string& bytes) const {
  return platform::fileprovider::writeFileAtomically(folder_ / fileName, bytes);
}

void FilesSnapshotStore::save(const FilesSnapshot& snapshot, const std::string& path) const {
  saveEncoded(snapshot.encode(), path);
}

// Comparing bytes is enough to find an unchanged snapshot, because encode() writes the names in
// the map's order. A failed write is only logged, and the caller does not learn of it.
void FilesSnapshotStore::saveEncoded(const std::string& bytes, const std::string& path) const {
  // Most looks find a folder as it was: the same file again would cost two flushes to the disk. The size
  // first, so a changed folder is not read whole once more.
  std::error_code ec;
  // A file that does not exist sets ec and so goes on to the write.
  if (fs::file_size(url(path), ec) == bytes.size() && !ec &&
      platform::fileprovider::readWholeFile(url(path)) == bytes) {
    return;
  }
  if (!write(url(path).filename().string(), bytes)) {
    filesLog().error("could not persist the snapshot for {}: {}", path, "the state folder cannot be written");
  }
}

void FilesSnapshotStore::forget(const std::string& path) const {
  std::error_code ignored;
  // Removed by its hashed name, so the directory's own file goes even when its contents cannot be
  // decoded.
  fs::remove(url(path), ignored);
  // The slash at the end keeps siblings: forgetting "/a" takes "/a/b" but leaves "/ab". For the
  // root the prefix is "/", which matches each absolute path.
  const std::string prefix = path == "/" ? "/" : path + "/";
  for (const auto& [file, stored] : storedSnapshots()) {
    if (stored.starts_with(prefix)) fs::remove(file, ignored);
  }
}

// Paths must be spelled in the set as they were when saved. Files that cannot be decoded or hold
// no path are not among the stored snapshots, so they stay.
void FilesSnapshotStore::prune(const std::set<std::string>& keeping) const {
  std::error_code ignored;
  for (const auto& [file, stored] : storedSnapshots()) {
    if (!keeping.contains(stored)) fs::remove(file, ignored);
  }
}

// The list is complete before a caller removes files, so the folder does not change under the
// iterator. An error on the way ends the walk and returns what was found so far.
std::vector<std::pair<fs::path, std::string>> FilesSnapshotStore::storedSnapshots() const {
  std::vector<std::pair<fs::path, std::string>> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& file = it->path();
    const std::string name = file.filename().string();
    // These two share the folder and the extension but are not snapshots of a directory.
    if (file.extension() != ".json" || name == "materialized.json" || name == "anchor.json") continue;
    auto bytes = platform::fileprovider::readWholeFile(file);
    if (!bytes) continue;
    // Only its path is wanted: a large folder's versions would be held once more for nothing.
    auto snapshot = FilesSnapshot::decode(*bytes, false);
    if (!snapshot || !snapshot->path) continue;
    out.emplace_back(file, *snapshot->path);
  }
  return out;
}

std::uint64_t FilesSnapshotStore::sweepGeneration() const {
  auto bytes = platform::fileprovider::readWholeFile(folder_ / "anchor.json");
  if (!bytes) return 0;
  // With exceptions off, damaged text gives a discarded value, which is no unsigned number and so
  // reads as 0, as does "-1" or "1.5".
  const auto j = nlohmann::json::parse(*bytes, nullptr, false);
  return j.is_number_unsigned() ? j.get<std::uint64_t>() : 0;
}

// Without a readable number the count starts again at 1. If the write fails, the old number stays
// in force.
void FilesSnapshotStore::bumpSweepGeneration() const {
  const std::uint64_t next = sweepGeneration() + 1;  // wraps modulo 2^64
  if (!write("anchor.json", std::to_string(next))) {
    filesLog().error("could not persist the sweep anchor: {}", "the state folder cannot be written");
  }
}

}  // namespace quarro::files
