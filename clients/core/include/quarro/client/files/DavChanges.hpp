// One answer of the change feed, and the reading and writing of its XML.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarro::client::files {

struct TDavChanges {
  std::string token;                    // position to send as "since" next time
  std::vector<std::string> containers;  // decoded paths of directories whose contents changed
  bool complete = false;                // true only when the server vouches that the list is all
};

// The REPORT body asking for the changes after `since`, held by the server up to `waitSeconds`.
std::string changesRequestBody(std::string_view since, int waitSeconds);

// Reads a change-feed reply; false when it is not a changes document.
bool parseChangesResponse(std::string_view body, TDavChanges& out);

}  // namespace quarro::client::files
