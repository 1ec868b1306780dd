// What the workspace pages show of a workspace; here only its reading of orchestrator times.
#include "workspaces/WorkstationCardData.hpp"

#include <quarro/platform/foundation/Iso8601.hpp>

namespace quarro::app {

std::optional<WorkstationCardData::Date> WorkstationCardData::parseDate(
    std::optional<std::string_view> text) {
  if (!text || text->empty()) return std::nullopt;
  return platform::foundation::Iso8601::parseAny(*text);
}

}  // namespace quarro::app
