// What the workspace pages show of a workspace, and the shared status, date and duration wording.
#include "workspaces/WorkstationCardData.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "quarro/platform/foundation/Iso8601.hpp"

#include "models/MachineHold.hpp"

namespace quarro::app {

WorkspaceStopReason workspaceStopReason(std::optional<std::string_view> text) {
  // An empty optional compares unequal to any text, so none falls through to unknown without a
  // test of its own.
  if (text == "credit") return WorkspaceStopReason::credit;
  if (text == "subscription") return WorkspaceStopReason::subscription;
  return WorkspaceStopReason::unknown;
}

// A list entry carries no stage, SSH host name or shared bytes, so those members keep their empty
// defaults here.
WorkstationCardData::WorkstationCardData(const Workstation& w, const std::optional<Catalog>& catalog)
    : id(w.id),
      name(w.name),
      slug(w.slug),
      status(statusFrom(w.status)),
      stopReason(workspaceStopReason(w.stopReason)),
      storageGB(w.storageGb),
      homeUsedGB(w.homeUsedGb.value_or(0)),
      region(w.region),
      org(w.org),
      machineHolds(MachineHold::workspaceSignature(w.machineSessions)) {
  // An empty size id counts as missing. With no catalog either, sizeId stays empty.
  if (w.sizeId && !w.sizeId->empty())
    sizeId = *w.sizeId;
  else if (catalog)
    sizeId = catalog->base.id;
  if (catalog) {
    // Looked up only after sizeId is settled, so a workspace without a size of its own gets the
    // base size's cell.
    cell = catalog->size(sizeId);
    baseCell = catalog->base;
  }
  // The workspace's own quality wins, then the catalog's default, then the fixed text. Unlike the
  // size id, an empty value is kept as it is.
  if (w.streamQuality)
    streamQuality = *w.streamQuality;
  else
    streamQuality = catalog ? catalog->streamQualityDefault : std::string("1080p60");
  auto date = [](const std::optional<std::string>& t) {
    return parseDate(t ? std::optional<std::string_view>(*t) : std::nullopt);
  };
  runningSince = date(w.runningSince);
  updatedAt = date(w.updatedAt);
  nextAttemptAt = date(w.nextAttemptAt);
}

WorkstationStatus WorkstationCardData::statusFrom(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "running") return WorkstationStatus::running;
  if (lower == "paused") return WorkstationStatus::paused;
  if (lower == "pending_payment") return WorkstationStatus::pendingPayment;
  if (lower == "no_capacity") return WorkstationStatus::noCapacity;
  // An unknown word counts as starting, so WorkspaceWatches also opens a stage watch for that
  // card.
  return WorkstationStatus::provisioning;
}

std::optional<WorkstationCardData::Date> WorkstationCardData::parseDate(
    std::optional<std::string_view> text) {
  if (!text || text->empty()) return std::nullopt;
  return platform::foundation::Iso8601::parseAny(*text);
}

std::string WorkstationCardData::relativeAgo(std::optional<Date> date, Date now) {
  if (!date) return "\u2014";
  auto s = std::chrono::duration_cast<std::chrono::seconds>(now - *date).count();
  // A date ahead of now gives a negative count and also reads "just now". Larger units round down:
  // 3599 s is "59 m ago", 90000 s is "1 d ago".
  if (s <= 59) return "just now";
  if (s <= 3599) return std::to_string(s / 60) + " m ago";
  if (s >= 86400) return std::to_string(s / 86400) + " d ago";
  return std::to_string(s / 3600) + " h ago";
}

std::string WorkstationCardData::meterDuration(std::int64_t minutes) {
  if (minutes > 59) return std::to_string(minutes / 60) + "h " + std::to_string(minutes % 60) + "m";
  return std::to_string(minutes) + "m";
}

std::string WorkstationCardData::retryCountdown(Date until, Date now) {
  auto ahead = std::chrono::duration<double>(until - now).count();
  // Rounded up so that a started second still counts: 64.2 s ahead shows "1:05", 0.3 s shows
  // "0:01", and only 0 or less reads as due.
  auto s = static_cast<std::int64_t>(std::ceil(ahead));
  if (s < 1) return "Retrying\u2026";
  char text[32];
  // Minutes are not carried into hours, so 3600 s shows "60:00". The casts match %lld whatever
  // type std::int64_t is.
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60),
                static_cast<long long>(s % 60));
  return text;
}

}  // namespace quarro::app
