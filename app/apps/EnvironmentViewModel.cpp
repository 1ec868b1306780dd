// The environment model: loading the workspace list and the shown workspace's versions and machines, the
// three actions with their sentences, and the reload while a version is unfinished.
#include "apps/EnvironmentViewModel.hpp"

#include <algorithm>

#include "quarro/platform/foundation/UnicodeText.hpp"

#include "apps/AppEndpoints.hpp"
#include "models/SpendCapRefusal.hpp"
#include "orchestrator/RegionRegistry.hpp"
#include "orgs/OrgText.hpp"
#include "workspaces/MachineEndpoints.hpp"
#include "workspaces/WorkspaceEndpoints.hpp"
#include "workspaces/WorkstationList.hpp"

namespace quarro::app {
namespace {

using platform::dispatch::Async;

// Gives the message carried by a Rejected error, or null for other kinds so that callers choose
// their own sentence. The pointer leads into e, so the error must outlive its use.
const std::string* rejectedMessage(const ClientError& e) {
  auto* r = e.orchestrator<OrchestratorError::Rejected>();
  return r ? &r->message : nullptr;
}

}  // namespace

std::int64_t EnvironmentViewModel::Entry::nextVersion() const {
  // Unfinished versions count too, so a number already being taken is not offered again. With v3
  // and v5 in the list this gives 6, and with an empty list 1.
  std::int64_t highest = 0;
  for (const auto& v : versions) highest = std::max(highest, v.version);
  return highest + 1;
}

std::optional<EnvVersion> EnvironmentViewModel::Entry::pending() const {
  // If several are unfinished, the first in list order is the answer.
  for (const auto& v : versions) {
    if (!v.completed) return v;
  }
  return std::nullopt;
}

std::vector<EnvVersion> EnvironmentViewModel::Entry::completed() const {
  std::vector<EnvVersion> out;
  for (const auto& v : versions) {
    if (v.completed) out.push_back(v);
  }
  // The order does not depend on how the list arrived. retentionSentence relies on it to find the
  // oldest version at the back.
  std::stable_sort(out.begin(), out.end(),
                   [](const EnvVersion& a, const EnvVersion& b) { return a.version > b.version; });
  return out;
}

std::optional<EnvVersion> EnvironmentViewModel::Entry::currentEntry() const {
  // current may name a version that is not in the list or has not finished. The answer is then
  // none, even though current is set.
  if (!current) return std::nullopt;
  for (const auto& v : completed()) {
    if (v.version == *current) return v;
  }
  return std::nullopt;
}

std::vector<EnvVersion> EnvironmentViewModel::Entry::earlier() const {
  auto out = completed();
  // Without a current version nothing is removed, and all finished versions count as earlier.
  if (current) std::erase_if(out, [&](const EnvVersion& v) { return v.version == *current; });
  return out;
}

std::int64_t EnvironmentViewModel::Entry::machinesOnCurrent() const {
  // Needed because two empty optionals compare equal: a machine without a version could otherwise
  // count as being on a current version that does not exist.
  if (!current) return 0;
  return std::count_if(machines.begin(), machines.end(),
                       [&](const MachineView& m) { return m.machine.envVersion == current; });
}

EnvironmentViewModel::EnvironmentViewModel() : EnvironmentViewModel(Services{}) {}

EnvironmentViewModel::EnvironmentViewModel(Services services) : services_(std::move(services)) {}

EnvironmentViewModel::~EnvironmentViewModel() {
  poll_.cancel();
}

WorkstationStatus EnvironmentViewModel::statusOf(std::string_view status) {
  // Case does not matter, and a word that is not matched below reads as provisioning.
  const std::string lower = platform::foundation::UnicodeText::lowercased(status);
  if (lower == "running") return WorkstationStatus::running;
  if (lower == "paused") return WorkstationStatus::paused;
  if (lower == "pending_payment") return WorkstationStatus::pendingPayment;
  if (lower == "no_capacity") return WorkstationStatus::noCapacity;
  return WorkstationStatus::provisioning;
}

std::optional<EnvironmentViewModel::Entry> EnvironmentViewModel::entry(
    const std::optional<std::string>& id) const {
  auto* entries = state->value();
  if (!entries || entries->empty()) return std::nullopt;
  // An id that is not in the list falls through to the first workspace, just as no id does.
  // Callers that need an exact match must compare the returned id.
  if (id) {
    for (const auto& e : *entries) {
      if (e.id == *id) return e;
    }
  }
  return entries->front();
}

OrchestratorClient EnvironmentViewModel::client(const std::optional<std::string>& region) const {
  return services_.clients.client(auth_, region);
}

Async<> EnvironmentViewModel::load(std::shared_ptr<SignedInSession> auth) {
  auth_ = std::move(auth);
  // Loads may overlap (a poll and an action's reload); only a newer one may replace what is shown.
  const std::uint64_t ticket = ++loadsStarted_;
  // A reload leaves the old entries on screen while it runs; the loading state shows only when
  // there is nothing to keep.
  if (!state->value() || state->value()->empty()) state = ViewState::loading();
  auto list = co_await workspace_api::workstations(client(std::nullopt));
  // Say loads 4 and 5 overlap. If 5 has already applied its result, loadApplied_ is 5 and load 4
  // stops here; if 4 comes in first it is applied, and 5 replaces it later. The same check follows
  // the second wait.
  if (ticket < loadApplied_) co_return;
  if (!list) {
    loadApplied_ = ticket;
    state = ViewState::failed("Couldn't load your workspaces.");
    co_return;
  }
  if (list->workstations.empty()) {
    loadApplied_ = ticket;
    state = ViewState::loaded({});
    co_return;
  }
  // Every workspace keeps its place in the list, but only the one on screen is read: the page shows no
  // other, and reading thousands of workspaces on every load would hold the shown one back. The others keep
  // what was read of them while they were shown.
  const auto& listed = list->workstations;
  // The keys and pointers lead into the entries that state holds. They are good only until the
  // next co_await, during which another load may replace state, so the map is emptied before the
  // read below.
  std::map<std::string_view, const Entry*> before;
  if (auto* loaded = state->value())
    for (const auto& e : *loaded) before.emplace(e.id, &e);
  std::vector<Entry> entries;
  entries.reserve(listed.size());
  for (const auto& w : listed) {
    auto fresh = listedEntry(w);
    if (auto it = before.find(w.id); it != before.end()) {
      const auto& old = *it->second;
      fresh.versions = old.versions;
      fresh.retention = old.retention;
      fresh.current = old.current;
      fresh.machines = old.machines;
      fresh.machineLimit = old.machineLimit;
    }
    entries.push_back(std::move(fresh));
  }
  before.clear();
  // Without a workspace on screen, the first is the one `entry` answers with.
  auto shown = std::ranges::find(listed, shown_, &Workstation::id);
  if (shown == listed.end()) shown = listed.begin();
  auto at = std::size_t(shown - listed.begin());
  entries[at] = co_await read(*shown);
  if (ticket < loadApplied_) co_return;
  loadApplied_ = ticket;
  readId_ = shown->id;
  state = ViewState::loaded(std::move(entries));
  // Has to follow the two assignments above, because it reads readId_ and state. It also has to
  // stay last: when the poll started this load, schedulePoll cancels the very task that is running
  // here, which by then has nothing left to do.
  schedulePoll();
}

void EnvironmentViewModel::show(std::optional<std::string> workspace) {
  // Only recorded here; the next load is what reads this workspace.
  shown_ = std::move(workspace);
}

EnvironmentViewModel::Entry EnvironmentViewModel::listedEntry(const Workstation& workstation) {
  Entry e;
  e.id = workstation.id;
  e.name = workstation.name && !workstation.name->empty() ? *workstation.name : "Workspace";
  e.region = workstation.region;
  e.status = statusOf(workstation.status);
  return e;
}

Async<EnvironmentViewModel::Entry> EnvironmentViewModel::read(Workstation workstation) {
  Entry e = listedEntry(workstation);
  auto c = client(e.region);
  // The two reads stand apart. If one fails, its fields keep the values a new Entry starts with,
  // and the other half is still filled.
  auto env = co_await app_api::environment(c, e.id);
  if (env) {
    e.versions = std::move(env->versions);
    e.retention = env->retention;
    e.current = env->current;
  }
  auto machines = co_await machine_api::machines(c, e.id);
  if (machines) {
    e.machines = std::move(machines->machines);
    e.machineLimit = machines->limit;
  }
  co_return e;
}

void EnvironmentViewModel::schedulePoll() {
  // Dropping the old poll first keeps it to one at a time, however many loads end close together.
  poll_.cancel();
  poll_ = {};
  auto* entries = state->value();
  if (!entries) return;
  // Only the workspace read last counts: what others hold is as old as when they were shown.
  const bool unfinished = std::any_of(entries->begin(), entries->end(), [&](const Entry& e) {
    return e.id == readId_ && e.pending().has_value();
  });
  if (!unfinished) return;
  auto body = [this]() -> Async<> {
    try {
      // The sleep may end by throwing when the task is cancelled. The exception is swallowed
      // because the check below decides in either case, and a cancelled poll ends without loading.
      co_await services_.clock->sleepFor(pollInterval);
    } catch (...) {
    }
    const bool cancelled = platform::dispatch::isCancelled(co_await platform::dispatch::cancellationState);
    if (cancelled || !auth_) co_return;
    // load calls schedulePoll again when it applies its entries, so the rounds go on until the
    // snapshot has finished.
    co_await load(auth_);
  };
  poll_ = platform::dispatch::spawn(services_.main->executor(), life_, std::move(body));
}

void EnvironmentViewModel::stopPolling() {
  poll_.cancel();
  poll_ = {};
}

Async<std::optional<Catalog>> EnvironmentViewModel::sizeCatalog(std::shared_ptr<SignedInSession> auth) const {
  // Works with the session passed in and not with auth_, so it does not need an earlier load.
  auto client = services_.clients.client(std::move(auth));
  auto catalog = co_await workspace_api::catalog(client);
  if (!catalog) co_return std::nullopt;
  co_return std::move(*catalog);
}

Async<> EnvironmentViewModel::promote(Entry entry, std::string description) {
  if (!auth_) co_return;
  // saving holds workspace ids, so saves in two workspaces can run side by side. The set is read
  // afresh at the end, because another save may have changed it during the waits.
  auto ids = saving.get();
  ids.insert(entry.id);
  saving = std::move(ids);
  if (saveError->contains(entry.id)) {
    auto errors = saveError.get();
    errors.erase(entry.id);
    saveError = std::move(errors);
  }
  auto saved = co_await app_api::promoteEnvironment(client(entry.region), entry.id, description);
  if (!saved) {
    std::string text = "Couldn't save the environment.";
    auto* net = saved.error().as<platform::net::NetError>();
    // A timeout does not tell whether the save went through, so the sentence asks for a refresh
    // instead of calling it failed.
    if (net && net->code == platform::net::NetErrorCode::timedOut)
      text = "That took longer than expected. Refresh in a moment to see whether it saved.";
    else if (auto* message = rejectedMessage(saved.error()))
      text = OrgText::sentence(*message);
    auto errors = saveError.get();
    errors[entry.id] = std::move(text);
    saveError = std::move(errors);
  }
  // Reloads before the workspace leaves saving, so a new version can be in the list when the busy
  // state ends. This happens after a failure too, since a save that timed out may still have gone
  // through.
  co_await load(auth_);
  auto after = saving.get();
  after.erase(entry.id);
  saving = std::move(after);
}

Async<bool> EnvironmentViewModel::describe(Entry entry, std::int64_t version, std::string description) {
  if (!auth_) co_return false;
  describing = true;
  describeError = std::nullopt;
  auto done = co_await app_api::describeVersion(client(entry.region), entry.id, version, description);
  if (!done) {
    auto* message = rejectedMessage(done.error());
    describeError = message ? OrgText::sentence(*message) : std::string("Couldn't save the description.");
    describing = false;
    co_return false;
  }
  // describing stays true through the reload, so the dialog remains busy until the row behind it
  // can show the new text.
  co_await load(auth_);
  describing = false;
  co_return true;
}

Async<bool> EnvironmentViewModel::attach(Entry entry, std::string name, std::string sizeId,
                                         std::optional<std::int64_t> envVersion) {
  if (!auth_) co_return false;
  attachError = std::nullopt;
  auto machine =
      co_await machine_api::attachMachine(client(entry.region), entry.id, name, sizeId, envVersion);
  if (!machine) {
    std::string text = "Couldn't attach a machine.";
    if (auto* message = rejectedMessage(machine.error()))
      text = OrgText::sentence(*message);
    else if (auto* capped = machine.error().refusal<SpendCapped>())
      text = OrgText::sentence(capped->message);
    // A refusal may yield an empty sentence, and the sheet would then show no reason at all.
    if (text.empty()) text = "Couldn't attach a machine.";
    attachError = std::move(text);
    co_return false;
  }
  // The version asked for goes before the current one: with v2 asked for and v5 current, the
  // notice says "is starting on v2". With neither, or with 0, it names no version.
  const std::optional<std::int64_t> n = envVersion ? envVersion : entry.current;
  auto notices = notice.get();
  notices[entry.id] =
      n && *n > 0 ? name + " is starting on v" + std::to_string(*n) + ". It is on the Machines screen."
                  : name + " is starting. It is on the Machines screen.";
  notice = std::move(notices);
  co_await load(auth_);
  co_return true;
}

}  // namespace quarro::app
