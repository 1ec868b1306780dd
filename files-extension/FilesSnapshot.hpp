// The stored listing of one directory: each child's version text and a generation that counts the changes
// seen; and the outcome of comparing a fresh listing with it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "DavEntry.hpp"

namespace quarro::files {

struct FilesSnapshot {
  std::map<std::string, std::string> versions;
  std::uint64_t generation = 0;  // 0: never listed
  std::optional<std::string> path;

  // name -> etag, else "d"/"f" + "-" + size + "-" + whole seconds (0 without a time); the later of two
  // entries with one name wins.
  static std::map<std::string, std::string> of(const std::vector<DavEntry>& listing);
  std::string encode() const;
  // Nothing when "versions" or "generation" is missing or of the wrong type. Without the versions they are
  // still checked but none is kept: a look at the generation alone costs no map of a large folder.
  static std::optional<FilesSnapshot> decode(const std::string& json, bool withVersions = true);
  friend bool operator==(const FilesSnapshot&, const FilesSnapshot&) = default;
};

struct FilesChanges {
  std::vector<DavEntry> updated;
  std::vector<std::string> removed;
  std::vector<std::string> updatedDirectories;
  bool empty() const { return updated.empty() && removed.empty(); }
};

// The anchor of a generation: its decimal digits.
std::vector<std::uint8_t> generationAnchor(std::uint64_t generation);

}  // namespace quarro::files
