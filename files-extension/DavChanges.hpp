// One answer of the change feed: the next position, the directories that changed, and whether the host
// vouches that nothing else did.
#pragma once

#include <string>
#include <vector>

namespace quarro::files {

struct DavChanges {
  std::string token;
  std::vector<std::string> containers;  // absolute paths without a final "/"
  bool complete = false;
};

}  // namespace quarro::files
