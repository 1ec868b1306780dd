// What removing a person from an organization costs them, in the words of the remove dialog.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "models/PersonRef.hpp"
#include "orgs/RunningMachines.hpp"

namespace quarro::app {

struct RemoveCopy {
  static std::string subtitle(const std::string& first, const std::vector<std::string>& workspaces,
                              const std::string& orgName, bool owner);
  static std::vector<std::string> bullets(const std::string& first,
                                          const std::vector<std::string>& workspaces,
                                          const std::string& orgName, bool owner,
                                          const RunningMachines& running);
  static std::optional<std::string> mailLine(const std::string& first,
                                             const std::vector<PersonRef>& otherOwners);
};

}  // namespace quarro::app
