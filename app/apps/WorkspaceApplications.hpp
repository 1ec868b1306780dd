// A workspace's applications as the orchestrator reports them: installed rows, offers, the operation
// queue, what each saved version holds and the setup-step flags.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "apps/AppOperation.hpp"
#include "models/JsonValue.hpp"

namespace quarro::app {

struct AppRow {
  enum class State { installing, queued, failed, unsaved, saved, update, installed, unknown };

  std::string id;
  std::string name;   // the id when the service sends no name
  std::string state;  // kept as sent; stateValue() reads it
  std::string installed;
  std::string latest;
  std::int64_t savedIn = 0;
  std::string after;  // the application this one waits for in the queue

  // The state of an exact raw text; none for any other text, the empty one included.
  static std::optional<State> stateFrom(std::string_view raw);
  std::optional<State> stateValue() const { return stateFrom(state); }

  bool operator==(const AppRow&) const = default;
  static json::Decoded<AppRow> fromJson(const json::Json& j);
  json::Json toJson() const;
  static void afterRead(AppRow& row, const json::Json& object);
};

struct AppOffer {
  std::string id;
  std::vector<std::string> with;
  std::int64_t downloadBytes = 0;

  bool operator==(const AppOffer&) const = default;
  static json::Decoded<AppOffer> fromJson(const json::Json& j);
  json::Json toJson() const;
};

struct SnapshotApps {
  bool known = false;
  std::vector<std::string> apps;

  bool operator==(const SnapshotApps&) const = default;
  static json::Decoded<SnapshotApps> fromJson(const json::Json& j);
  json::Json toJson() const;
};

struct AppsSetup {
  bool appsInstalled = false;
  bool snapshotSaved = false;
  bool machineStarted = false;
  bool hidden = false;

  bool operator==(const AppsSetup&) const = default;
  static json::Decoded<AppsSetup> fromJson(const json::Json& j);
  json::Json toJson() const;
};

struct WorkspaceApplications {
  std::vector<AppRow> rows;
  std::optional<std::vector<AppOffer>> offers;  // absent is not the same as empty
  std::vector<std::string> installed;
  std::optional<std::string> probedAt;
  bool probeFailed = false;
  std::optional<AppOperation> operation;
  std::optional<std::vector<AppOperation>> operations;  // the whole queue, head first, when sent
  std::optional<AppOperation> lastOperation;
  std::int64_t currentVersion = 0;
  std::map<std::string, SnapshotApps> snapshots;  // keyed by the version in decimal
  std::vector<std::string> unsaved;
  AppsSetup setup;
  bool capable = false;

  bool operator==(const WorkspaceApplications&) const = default;
  static json::Decoded<WorkspaceApplications> fromJson(const json::Json& j);
  json::Json toJson() const;

  // The operation queue: `operations` when sent (even empty), else `operation` while queued or running.
  std::vector<AppOperation> queue() const;
  const AppRow* row(const std::string& id) const;
  const AppOffer* offer(const std::string& id) const;
  // The queued operation working on `app`, else the head of the queue.
  std::optional<AppOperation> operationToCancel(const std::string& app) const;
  // The last (else the current) operation that failed with `app` in its plan.
  std::optional<AppOperation> failedOperation(const std::string& app) const;
  // The installed applications a known saved version lacks, in installed order; none when nothing is
  // missing or the version's contents are not known.
  std::optional<std::vector<std::string>> missing(std::int64_t fromVersion) const;
};

}  // namespace quarro::app
