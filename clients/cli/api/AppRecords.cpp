// The records of catalogue applications and their reading; absent or mistyped keys read as empty.
#include "api/AppRecords.hpp"

#include "api/OrchestratorApi.hpp"

namespace quarro::cli {

namespace {

// Reads the orchestrator's JSON into plain records without ever reporting an error. Lists and
// nested objects are checked for their type before use, and scalar values go through the shared
// json helpers. The view reader reuses the operation reader, so an operation looks the same
// wherever it comes from. This helper keeps the strings of a list and drops the rest: ["a", 3,
// "b"] gives "a" and "b".
std::vector<std::string> stringList(const nlohmann::json& j, const char* key) {
  std::vector<std::string> out;
  if (j.is_object() && j.contains(key) && j[key].is_array()) {
    for (const auto& v : j[key]) {
      if (v.is_string()) out.push_back(v.get<std::string>());
    }
  }
  return out;
}

}  // namespace

// Searches in catalogue order and takes the first match. An unknown id comes back as it is, so
// callers always have something to print.
std::string AppCatalog::name(const std::string& id) const {
  for (const auto& app : apps) {
    if (app.id == id) return app.name;
  }
  return id;
}

// An empty optional means that no result is recorded for the id, which differs from a recorded 0.
std::optional<std::int64_t> AppOperation::result(const std::string& id) const {
  for (const auto& [k, v] : results) {
    if (k == id) return v;
  }
  return std::nullopt;
}

AppCatalog appCatalogFromJson(const nlohmann::json& j) {
  AppCatalog c;
  // The contains check must come before the index: on a const JSON object, operator[] with a
  // missing key is undefined.
  if (j.is_object() && j.contains("categories") && j["categories"].is_array()) {
    for (const auto& k : j["categories"])
      c.categories.push_back({jsonString(k, "id"), jsonString(k, "name")});
  }
  if (j.is_object() && j.contains("apps") && j["apps"].is_array()) {
    for (const auto& a : j["apps"]) {
      // The values are matched to AppCatalogApp by position. Nearly all are strings, so a swapped
      // pair would still compile; change both places together.
      c.apps.push_back({jsonString(a, "id"), jsonString(a, "name"), jsonString(a, "category"),
                        jsonString(a, "summary"), jsonString(a, "download"), stringList(a, "requires")});
    }
  }
  c.revision = jsonString(j, "revision");
  return c;
}

AppOperation appOperationFromJson(const nlohmann::json& j) {
  AppOperation op;
  op.id = jsonString(j, "id");
  op.verb = jsonString(j, "verb");
  op.status = jsonString(j, "status");
  op.apps = stringList(j, "apps");
  op.plan = stringList(j, "plan");
  op.current = jsonString(j, "current");
  if (j.is_object() && j.contains("results") && j["results"].is_object()) {
    for (const auto& [k, v] : j["results"].items()) {
      // A value that is not an integer is left out, so result() later reports that id as having
      // none.
      if (auto n = jsonInteger(v)) op.results.emplace_back(k, *n);
    }
  }
  op.skipped = stringList(j, "skipped");
  // Without the key the exit code stays empty, so it cannot be mistaken for exit code 0.
  if (j.is_object() && j.contains("exit_code")) op.exitCode = jsonInteger(j["exit_code"]);
  op.downloadBytes = jsonInt(j, "download_bytes");
  op.cancelRequested = jsonBool(j, "cancel_requested");
  op.createdAt = jsonString(j, "created_at");
  op.finishedAt = jsonOptString(j, "finished_at");
  op.logTail = jsonString(j, "log_tail");
  op.logTruncated = jsonBool(j, "log_truncated");
  return op;
}

ApplicationsView applicationsViewFromJson(const nlohmann::json& j) {
  ApplicationsView v;
  if (j.is_object() && j.contains("rows") && j["rows"].is_array()) {
    for (const auto& r : j["rows"]) {
      // Filled by position as well: the order must follow the fields of AppRow.
      v.rows.push_back({jsonString(r, "id"), jsonString(r, "name"), jsonString(r, "state"),
                        jsonString(r, "installed"), jsonString(r, "latest"), jsonInt(r, "saved_in"),
                        jsonString(r, "after")});
    }
  }
  v.installed = stringList(j, "installed");
  v.probeFailed = jsonBool(j, "probe_failed");
  // A null or missing operation leaves the optional empty, whereas converting it would produce a
  // record with blank fields.
  if (j.is_object() && j.contains("operation") && j["operation"].is_object()) {
    v.operation = appOperationFromJson(j["operation"]);
  }
  if (j.is_object() && j.contains("operations") && j["operations"].is_array()) {
    for (const auto& o : j["operations"]) v.operations.push_back(appOperationFromJson(o));
  }
  if (j.is_object() && j.contains("last_operation") && j["last_operation"].is_object()) {
    v.lastOperation = appOperationFromJson(j["last_operation"]);
  }
  v.currentVersion = jsonInt(j, "current_version");
  v.unsaved = stringList(j, "unsaved");
  v.capable = jsonBool(j, "capable");
  return v;
}

}  // namespace quarro::cli
