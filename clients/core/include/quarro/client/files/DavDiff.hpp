// Comparison of two listings of one directory.
#pragma once

#include <string>
#include <vector>

#include "quarro/client/files/DavEntry.hpp"

namespace quarro::client::files {

struct TDavDiff {
  std::vector<TDavEntry> added;
  std::vector<TDavEntry> changed;
  std::vector<std::string> removed;  // names, in ascending byte order
};

TDavDiff diffSnapshots(const std::vector<TDavEntry>& oldRows, const std::vector<TDavEntry>& newRows);

}  // namespace quarro::client::files
