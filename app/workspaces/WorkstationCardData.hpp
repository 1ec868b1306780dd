// What the workspace pages show of a workspace, with the status mapping and the date and duration wording
// that the pages of machines, applications and files share.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "design/WorkstationStatus.hpp"
#include "models/Catalog.hpp"
#include "workspaces/WorkspaceOrgRef.hpp"
#include "workspaces/Workstation.hpp"

namespace quarro::app {

enum class WorkspaceStopReason { credit, subscription, unknown };

// Exact words only: "credit", "subscription"; anything else, none included, is unknown.
WorkspaceStopReason workspaceStopReason(std::optional<std::string_view> text);

struct WorkstationCardData {
  using Date = std::chrono::system_clock::time_point;

  std::string id;
  std::string sizeId;
  std::optional<CatalogSize> cell;
  std::optional<CatalogSize> baseCell;
  std::optional<std::string> name;
  std::optional<std::string> slug;
  WorkstationStatus status = WorkstationStatus::provisioning;
  std::optional<std::string> stage;
  std::string streamQuality;
  WorkspaceStopReason stopReason = WorkspaceStopReason::unknown;
  std::optional<std::int64_t> storageGB;
  std::int64_t homeUsedGB = 0;
  std::optional<Date> runningSince;
  std::optional<Date> updatedAt;
  std::optional<Date> nextAttemptAt;
  std::optional<std::string> region;
  std::optional<std::string> sshHostname;
  std::optional<std::int64_t> sharedBytes;
  std::optional<WorkspaceOrgRef> org;
  std::string machineHolds;

  WorkstationCardData() = default;
  WorkstationCardData(const Workstation& w, const std::optional<Catalog>& catalog);
  bool operator==(const WorkstationCardData&) const = default;

  // Lower-cased "running", "paused", "pending_payment", "no_capacity"; anything else is provisioning.
  static WorkstationStatus statusFrom(std::string_view text);
  // An RFC 3339 date-time, with fractional seconds or without, zone Z or an offset; else none.
  static std::optional<Date> parseDate(std::optional<std::string_view> text);
  // "just now", "5 m ago", "3 h ago", "2 d ago"; "—" for no date.
  static std::string relativeAgo(std::optional<Date> date, Date now);
  // "59m", "1h 0m", "2h 5m".
  static std::string meterDuration(std::int64_t minutes);
  // "1:05" until the next attempt, "Retrying…" once it is due.
  static std::string retryCountdown(Date until, Date now);
};

}  // namespace quarro::app
