// Catalogue applications of a workspace: records, orchestrator calls, wording, and the `apps` commands.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "context.hpp"
#include "records.hpp"

namespace quarro::cli {

// Declares the data and calls behind `quarro apps`. fetchAppCatalog gets what can be installed,
// while listApplications gets a workspace's rows together with the operation, if there is one,
// that the list's notes, cancel and log refer to. startAppOperation answers with an AppOperation,
// and followAppOperation polls getAppOperation with its id until active() turns false, then hands
// the end state to reportAppOutcome. The printing functions take the catalog as an optional
// because most commands carry on when it cannot be fetched.
struct AppCatalogApp {
  // category holds an AppCategory id; an application whose category is not listed is left out of
  // the printed catalog. download is ready-made text, printed after a ~, or as - when empty.
  std::string id, name, category, summary, download;
  // The trailing underscore is needed because `requires` is a keyword since C++20.
  std::vector<std::string> requires_;
};

struct AppCategory {
  std::string id, name;
};

struct AppCatalog {
  std::vector<AppCategory> categories;
  std::vector<AppCatalogApp> apps;
  std::string revision;
  // The display name of an id, or the id itself.
  std::string name(const std::string& id) const;
};

struct AppRow {
  // state steers the table: `update` shows installed → latest when the two differ, and `unknown`
  // adds a note below the rows.
  std::string id, name, state, installed, latest;
  std::int64_t savedIn = 0;
  std::string after;
};

struct AppOperation {
  std::string id, verb, status;
  // Progress and outcome are told from plan, which can hold more than the ids the user named
  // because needed applications are installed too.
  std::vector<std::string> apps, plan;
  std::string current;
  // Pairs of application id and exit code, where 0 is success; an id without a result yet is told
  // apart by the empty optional of result().
  std::vector<std::pair<std::string, std::int64_t>> results;
  std::vector<std::string> skipped;
  std::optional<std::int64_t> exitCode;
  std::int64_t downloadBytes = 0;
  bool cancelRequested = false;
  std::string createdAt;
  std::optional<std::string> finishedAt;
  std::string logTail;
  bool logTruncated = false;

  // Any other status counts as ended, even an unfamiliar one, so following stops instead of
  // polling forever.
  bool active() const { return status == "queued" || status == "running"; }
  std::optional<std::int64_t> result(const std::string& id) const;
};

struct ApplicationsView {
  std::vector<AppRow> rows;
  std::vector<std::string> installed;
  bool probeFailed = false;
  std::optional<AppOperation> operation;
  std::vector<AppOperation> operations;
  std::optional<AppOperation> lastOperation;
  // Above 0 this is the version named in the unsaved note; otherwise the note says nothing is
  // saved yet.
  std::int64_t currentVersion = 0;
  std::vector<std::string> unsaved;
  bool capable = false;
};

// Nouns and words of an operation's verb.
struct AppVerbWords {
  const char* noun;
  const char* gerund;
  const char* participle;
  const char* preposition;
};
AppVerbWords appVerbWords(const std::string& verb);

AppCatalog appCatalogFromJson(const nlohmann::json& j);
AppOperation appOperationFromJson(const nlohmann::json& j);
ApplicationsView applicationsViewFromJson(const nlohmann::json& j);

Result<AppCatalog> fetchAppCatalog(const Context& ctx, const std::string& region);
Result<ApplicationsView> listApplications(const Context& ctx, const Workstation& ws);
Result<AppOperation> startAppOperation(const Context& ctx, const std::string& verb,
                                       const std::vector<std::string>& ids, const std::string& requestID,
                                       const Workstation& ws);
Result<AppOperation> getAppOperation(const Context& ctx, const std::string& operationID,
                                     const Workstation& ws);
Result<AppOperation> cancelAppOperation(const Context& ctx, const std::string& operationID,
                                        const Workstation& ws);

std::string newAppRequestID();
std::string joinAppNames(const std::vector<std::string>& names);
std::string appPlanLine(const std::vector<std::string>& ids, const std::optional<AppCatalog>& catalog);
std::string appDownloadSize(std::int64_t bytes);
std::string appStateLabel(const AppRow& row, const std::optional<AppCatalog>& catalog);
std::string appsUsage();

struct AppsFlags {
  std::string workspace;
  std::vector<std::string> positional;
};
Result<AppsFlags> appsFlags(const std::vector<std::string>& args);
Result<Workstation> appsWorkspace(const Context& ctx, const std::string& text);

// Writes the table on out and the notes on messages.
void printApplications(std::FILE* out, std::FILE* messages, const std::string& workspaceName,
                       const ApplicationsView& view, const std::optional<AppCatalog>& catalog);
Status followAppOperation(const Context& ctx, std::FILE* messages, const AppOperation& op,
                          const std::optional<AppCatalog>& catalog, const Workstation& ws);
Status reportAppOutcome(std::FILE* messages, const AppOperation& op, const std::optional<AppCatalog>& catalog,
                        const Workstation& ws);

}  // namespace quarro::cli
