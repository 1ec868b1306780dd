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
  // A server's message as a sentence: trimmed, the first letter upper case, a full stop unless it ends in
  // ".", "!" or "?"; an empty text stays empty.
  static std::string sentence(std::string_view message);
};

}  // namespace quarro::app
