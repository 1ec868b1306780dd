// Percent-encoding of values put into orchestrator paths and queries, and the shared path helpers.
#include "orchestrator/PathEncoding.hpp"

#include "quarro/platform/foundation/PercentEncoding.hpp"

namespace quarro::app {

std::string segment(std::string_view value) {
  return platform::foundation::percentEncodeSegment(
      value, platform::foundation::PercentSet::pathSegmentNoSemicolon());
}

std::string queryValue(std::string_view value) {
  return platform::foundation::percentEncode(value, platform::foundation::PercentSet::query());
}

std::string orgQuery(std::optional<std::string_view> orgId) {
  if (!orgId || orgId->empty()) return "";
  return "?org=" + queryValue(*orgId);
}

}  // namespace quarro::app
