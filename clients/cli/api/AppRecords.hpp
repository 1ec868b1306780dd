// The records of catalogue applications on a workspace, and their reading from the orchestrator's JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quarro::cli {

// Holds the catalogue, the applications of a workspace and their operations as plain values, which
// the FromJson functions fill and callers then read. Numbers and flags have defaults, and
// optionals keep "not given" apart from zero or an empty text. Several of these structs are filled
// by position, so the order of their fields matters.
struct AppCatalogApp {
  std::string id, name, category, summary, download;
  // The trailing underscore is needed because "requires" is a keyword since C++20.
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
  std::string id, name, state, installed, latest;
  std::int64_t savedIn = 0;
  std::string after;
};

struct AppOperation {
  std::string id, verb, status;
  std::vector<std::string> apps, plan;
  std::string current;
  // Pairs of application id and result, in the order the JSON object yields its keys.
  std::vector<std::pair<std::string, std::int64_t>> results;
  std::vector<std::string> skipped;
  std::optional<std::int64_t> exitCode;
  std::int64_t downloadBytes = 0;
  bool cancelRequested = false;
  std::string createdAt;
  std::optional<std::string> finishedAt;
  std::string logTail;
  bool logTruncated = false;

  // Any other status, an empty one included, counts as no longer active.
  bool active() const { return status == "queued" || status == "running"; }
  std::optional<std::int64_t> result(const std::string& id) const;
};

struct ApplicationsView {
  std::vector<AppRow> rows;
  std::vector<std::string> installed;
  bool probeFailed = false;
  // Empty when the reply has no such object, so test it before use.
  std::optional<AppOperation> operation;
  std::vector<AppOperation> operations;
  std::optional<AppOperation> lastOperation;
  std::int64_t currentVersion = 0;
  std::vector<std::string> unsaved;
  bool capable = false;
};

AppCatalog appCatalogFromJson(const nlohmann::json& j);
AppOperation appOperationFromJson(const nlohmann::json& j);
ApplicationsView applicationsViewFromJson(const nlohmann::json& j);

}  // namespace quarro::cli
