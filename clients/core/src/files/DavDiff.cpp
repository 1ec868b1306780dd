// Comparison of two listings of one directory by name.
#include "quarro/client/files/DavDiff.hpp"

#include <algorithm>
#include <map>

namespace quarro::client::files {

// Indexes the old rows by name and erases each name the new rows match, so whatever is left over
// was removed. A different etag or kind marks a row changed, while mtime counts only between
// directories. Added and changed carry new rows, removed only names.
TDavDiff diffSnapshots(const std::vector<TDavEntry>& oldRows, const std::vector<TDavEntry>& newRows) {
  std::map<std::string, const TDavEntry*> byName;
  for (const TDavEntry& row : oldRows) byName[row.name] = &row;
  TDavDiff diff;
  for (const TDavEntry& row : newRows) {
    auto it = byName.find(row.name);
    if (it == byName.end()) {
      diff.added.push_back(row);
      continue;
    }
    const TDavEntry& before = *it->second;
    if (before.isDirectory != row.isDirectory || before.etag != row.etag ||
        (row.isDirectory && before.mtimeUnix != row.mtimeUnix)) {
      diff.changed.push_back(row);
    }
    byName.erase(it);
  }
  for (const auto& [name, row] : byName) diff.removed.push_back(name);
  return diff;
}

}  // namespace quarro::client::files
