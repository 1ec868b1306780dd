// One change-feed answer as the facade hands it out.
#pragma once

#include <string>
#include <vector>

namespace quarro::bridge {

struct QuarroDavChanges {
  std::string token;
  std::vector<std::string> containers;  // changed directory paths
  bool complete = false;
};

}  // namespace quarro::bridge
