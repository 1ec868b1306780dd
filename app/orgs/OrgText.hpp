// Organization texts for the screens: joined names, how long ago, the assistant, the sender line.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orgs/OrgInvitation.hpp"

namespace quarro::app {

struct OrgText {
  using Date = std::chrono::system_clock::time_point;

  static std::string list(const std::vector<std::string>& names);
  static std::string ago(std::optional<Date> date, Date now);
  static std::string assistant(std::string_view invitedVia);
  static std::string sentBy(const OrgInvitation& invitation, std::string_view mySub, Date now);
};

}  // namespace quarro::app
