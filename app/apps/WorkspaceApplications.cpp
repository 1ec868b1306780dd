// Reading of a workspace's applications, and the lookups the applications pages make on them.
#include "apps/WorkspaceApplications.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "models/JsonCodec.hpp"

namespace quarro::app {

namespace {

using Texts = std::vector<std::string>;

// The same table serves fromJson and toJson, so a key changed here changes for reading and writing
// together. Only the id is required; other absent keys take the default given beside them.
auto rowFields() {
  return std::tuple{json::required("id", &AppRow::id),
                    json::defaulted("name", &AppRow::name, std::string{}),
                    json::defaulted("state", &AppRow::state, std::string{}),
                    json::defaulted("installed", &AppRow::installed, std::string{}),
                    json::defaulted("latest", &AppRow::latest, std::string{}),
                    json::defaulted("saved_in", &AppRow::savedIn, std::int64_t{0}),
                    json::defaulted("after", &AppRow::after, std::string{})};
}

auto offerFields() {
  return std::tuple{json::required("id", &AppOffer::id), json::defaulted("with", &AppOffer::with, Texts{}),
                    json::defaulted("download_bytes", &AppOffer::downloadBytes, std::int64_t{0})};
}

auto snapshotFields() {
  return std::tuple{json::defaulted("known", &SnapshotApps::known, false),
                    json::defaulted("apps", &SnapshotApps::apps, Texts{})};
}

auto setupFields() {
  return std::tuple{json::defaulted("apps_installed", &AppsSetup::appsInstalled, false),
                    json::defaulted("snapshot_saved", &AppsSetup::snapshotSaved, false),
                    json::defaulted("machine_started", &AppsSetup::machineStarted, false),
                    json::defaulted("hidden", &AppsSetup::hidden, false)};
}

auto workspaceFields() {
  using W = WorkspaceApplications;
  // The optional fields keep "absent" apart from "empty", which a defaulted one cannot. The
  // lookups rely on it: queue() falls back to the single operation only when the operations list
  // is absent, not when it is empty.
  return std::tuple{json::defaulted("rows", &W::rows, std::vector<AppRow>{}),
                    json::optional("offers", &W::offers),
                    json::defaulted("installed", &W::installed, Texts{}),
                    json::optional("probed_at", &W::probedAt),
                    json::defaulted("probe_failed", &W::probeFailed, false),
                    json::optional("operation", &W::operation),
                    json::optional("operations", &W::operations),
                    json::optional("last_operation", &W::lastOperation),
                    json::defaulted("current_version", &W::currentVersion, std::int64_t{0}),
                    json::defaulted("snapshots", &W::snapshots, std::map<std::string, SnapshotApps>{}),
                    json::defaulted("unsaved", &W::unsaved, Texts{}),
                    json::defaulted("setup", &W::setup, AppsSetup{}),
                    json::defaulted("capable", &W::capable, false)};
}

bool holds(const Texts& list, const std::string& id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

}  // namespace

std::optional<AppRow::State> AppRow::stateFrom(std::string_view raw) {
  // The size must equal the number of pairs. A larger one would add pairs with an empty text, and
  // an empty state, the default of a row without that key, would then match them.
  static constexpr std::array<std::pair<std::string_view, State>, 8> kStates{{
      {"installing", State::installing},
      {"queued", State::queued},
      {"failed", State::failed},
      {"unsaved", State::unsaved},
      {"saved", State::saved},
      {"update", State::update},
      {"installed", State::installed},
      {"unknown", State::unknown},
  }};
  for (const auto& [text, state] : kStates) {
    if (text == raw) return state;
  }
  // Text outside the table gives none, which is different from State::unknown, the result for the
  // literal "unknown".
  return std::nullopt;
}

json::Decoded<AppRow> AppRow::fromJson(const json::Json& j) {
  return json::decodeRecord<AppRow>(j, rowFields());
}
json::Json AppRow::toJson() const {
  return json::encodeRecord(*this, rowFields());
}
void AppRow::afterRead(AppRow& row, const json::Json& object) {
  // The test asks the JSON object because row.name cannot tell: an absent key has already become
  // an empty string there. The id must be filled in before this runs.
  if (!json::present(object, "name")) row.name = row.id;
}

json::Decoded<AppOffer> AppOffer::fromJson(const json::Json& j) {
  return json::decodeRecord<AppOffer>(j, offerFields());
}
json::Json AppOffer::toJson() const {
  return json::encodeRecord(*this, offerFields());
}

json::Decoded<SnapshotApps> SnapshotApps::fromJson(const json::Json& j) {
  return json::decodeRecord<SnapshotApps>(j, snapshotFields());
}
json::Json SnapshotApps::toJson() const {
  return json::encodeRecord(*this, snapshotFields());
}

json::Decoded<AppsSetup> AppsSetup::fromJson(const json::Json& j) {
  return json::decodeRecord<AppsSetup>(j, setupFields());
}
json::Json AppsSetup::toJson() const {
  return json::encodeRecord(*this, setupFields());
}

json::Decoded<WorkspaceApplications> WorkspaceApplications::fromJson(const json::Json& j) {
  return json::decodeRecord<WorkspaceApplications>(j, workspaceFields());
}
json::Json WorkspaceApplications::toJson() const {
  return json::encodeRecord(*this, workspaceFields());
}

std::vector<AppOperation> WorkspaceApplications::queue() const {
  // A list that is present decides alone, even when empty; the single operation is not consulted
  // then.
  if (operations) return *operations;
  // The single operation may already be over, so it counts as queued work only while its status is
  // "queued" or "running".
  if (operation && (operation->status == "queued" || operation->status == "running")) return {*operation};
  return {};
}

// The pointer leads into rows, so it holds only while this object lives and rows is unchanged.
// With duplicate ids the first row wins.
const AppRow* WorkspaceApplications::row(const std::string& id) const {
  for (const auto& r : rows) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

// Null covers both cases, no offers list at all and no offer with that id. The pointer is valid
// only as long as the offers are left untouched.
const AppOffer* WorkspaceApplications::offer(const std::string& id) const {
  if (!offers) return nullptr;
  for (const auto& o : *offers) {
    if (o.id == id) return &o;
  }
  return nullptr;
}

// An operation now working on the app is preferred; otherwise the front of the queue is returned,
// even though it is busy with another app. With operations on "a" and "b", asking for "c" gives
// the one on "a". None comes back only for an empty queue.
std::optional<AppOperation> WorkspaceApplications::operationToCancel(const std::string& app) const {
  auto q = queue();
  if (q.empty()) return std::nullopt;
  for (const auto& op : q) {
    if (op.current == app) return op;
  }
  return q.front();
}

std::optional<AppOperation> WorkspaceApplications::failedOperation(const std::string& app) const {
  // The last operation is checked before the present one, so it wins when both failed with the app
  // in their plan. Going through pointers avoids copying an operation until one matches.
  for (const auto* candidate : {&lastOperation, &operation}) {
    if (*candidate && (*candidate)->status == "failed" && holds((*candidate)->plan, app)) return **candidate;
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> WorkspaceApplications::missing(std::int64_t fromVersion) const {
  // Zero is what an absent current_version is read as, so it means there is no version to compare
  // with.
  if (fromVersion <= 0) return std::nullopt;
  // Snapshots are keyed by the version as decimal text, since JSON object keys are strings:
  // version 3 is looked up as "3".
  auto it = snapshots.find(std::to_string(fromVersion));
  if (it == snapshots.end() || !it->second.known) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& id : installed) {
    // With "a", "b" and "c" installed and only "a" in the snapshot, the result is "b" and "c", in
    // the order of the installed list.
    if (!holds(it->second.apps, id)) out.push_back(id);
  }
  // Nothing missing gives none, the same answer as for a snapshot whose apps are not known, so a
  // returned list is never empty and callers cannot tell those two cases apart.
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace quarro::app
