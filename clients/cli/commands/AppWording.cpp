// The sentences of the `apps` commands and MCP tools.
#include "commands/AppWording.hpp"

#include <fmt/format.h>
#include "quarro/platform/foundation/ByteFormat.hpp"

namespace quarro::cli {

// Turns application ids, operation verbs, byte counts and row states into the words shown to a
// user. The functions hold no state and make no requests, so the result depends on the arguments
// alone. The catalogue is optional: without one the id itself stands in for the name, and plan
// lines and state labels inherit that fallback because they look names up here.
std::string appName(const std::optional<AppCatalog>& catalog, const std::string& id) {
  return catalog ? catalog->name(id) : id;
}

// Any verb other than "update" and "remove" gets the install wording, so a new verb needs its own
// line here.
AppVerbWords appVerbWords(const std::string& verb) {
  if (verb == "update") return {"update", "Updating", "updated", "on"};
  if (verb == "remove") return {"removal", "Removing", "removed", "from"};
  return {"install", "Installing", "installed", "on"};
}

// Commas separate all but the last name: a, b and c give "a, b and c", while two names give "a and
// b".
std::string joinAppNames(const std::vector<std::string>& names) {
  if (names.empty()) return "";
  if (names.size() == 1) return names[0];
  std::string out;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) out += (i == 0 ? "" : ", ") + names[i];
  return out + " and " + names.back();
}

std::string appPlanLine(const std::vector<std::string>& ids, const std::optional<AppCatalog>& catalog) {
  std::string out;
  for (std::size_t i = 0; i < ids.size(); ++i) out += (i == 0 ? "" : ", then ") + appName(catalog, ids[i]);
  return out;
}

// Zero or less means the size is not known; 999,999 bytes still reads "under 1 MB".
std::string appDownloadSize(std::int64_t bytes) {
  if (bytes <= 0) return "an unknown amount";
  if (bytes < 1'000'000) return "under 1 MB";
  return platform::foundation::formatBytes(bytes, platform::foundation::ByteStyle::decimal);
}

// A state without a label here is shown as it came.
std::string appStateLabel(const AppRow& row, const std::optional<AppCatalog>& catalog) {
  const std::string& s = row.state;
  if (s == "installed") return "Installed";
  if (s == "installing") return "Installing";
  if (s == "queued")
    return row.after.empty() ? "Waiting to start" : "Next · after " + appName(catalog, row.after);
  if (s == "saved") return fmt::format("In v{}", row.savedIn);
  if (s == "unsaved") return "Not in a snapshot yet";
  if (s == "update") return "Update available";
  if (s == "failed") return "Failed";
  if (s == "unknown") return "Unknown";
  return s;
}

}  // namespace quarro::cli
