// The machines a person still runs in an organization, counted per workspace, and the phrase that names them.
#pragma once

#include <string>
#include <vector>

namespace quarro::app {

struct RunningMachines {
  struct Entry {
    std::string workspace;  // the workspace's name
    int count = 0;
    bool operator==(const Entry&) const = default;
  };
  std::vector<Entry> entries;

  static RunningMachines none() { return {}; }
  int total() const;
  // "2 machines in Render farm, 1 in Archive and 3 in Design": the noun follows the first count only.
  std::string text() const;
  bool operator==(const RunningMachines&) const = default;
};

}  // namespace quarro::app
