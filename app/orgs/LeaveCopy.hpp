// What leaving an organization costs the user, in the words of the leave dialog.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "models/PersonRef.hpp"

namespace quarro::app {

struct LeaveCopy {
  static std::string subtitle(const std::vector<std::string>& workspaces, const std::string& orgName,
                              bool owner);
  static std::vector<std::string> bullets(const std::vector<std::string>& workspaces,
                                          const std::string& orgName, bool owner, bool startedSomething);
  static std::optional<std::string> mailLine(const std::vector<PersonRef>& owners);
};

}  // namespace quarro::app
