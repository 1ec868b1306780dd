/*
 * Holds the machines, jobs, environments and credit of the workspaces and publishes them to the
 * views. load() records the workspaces, reads them through reread(), then starts the poll and the
 * hold watches; user actions send their request and end in the same refresh and a new poll.
 * reread() numbers its reads so that an old answer can't overwrite a newer one, and reads jobs and
 * versions only where readsWhole() allows it. Failed actions go through report(), which turns them
 * into an error sentence or a refusal note. The state has no locks: coroutines are spawned on the
 * main executor, guarded by life_, and interleave at their awaits.
 */
#include "machines/MachinesViewModel.hpp"

#include <algorithm>

#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/TaskGroup.hpp"

#include "apps/AppEndpoints.hpp"
#include "credit/CreditEndpoints.hpp"
#include "jobs/JobEndpoints.hpp"
#include "models/MachineHold.hpp"
#include "models/SpendCapRefusal.hpp"
#include "models/TextTrim.hpp"
#include "orchestrator/RegionRegistry.hpp"
#include "orgs/OrgText.hpp"
#include "workspaces/MachineEndpoints.hpp"
#include "workspaces/WorkstationsSnapshot.hpp"
#include "workspaces/WorkstationsWatcher.hpp"

namespace quarro::app {

namespace {

using namespace std::chrono_literals;

// Makes one change to a published value by copying it and assigning the result. The assignment
// publishes even if nothing changed, which is why many callers check for the key first.
template <class T, class F>
void edit(platform::ui::Published<T>& field, F change) {
  T copy = *field;
  change(copy);
  field = std::move(copy);
}

// Tells whether a machine can be left to the slower poll. Any status not named here, an unknown
// one included, counts as still moving and keeps the poll at 4 seconds.
bool settledMachine(std::string status) {
  std::ranges::transform(status, status.begin(), [](unsigned char c) { return std::tolower(c); });
  return status == "running" || status == "paused" || status == "pending_payment" || status == "no_capacity";
}

// The service no longer has the workspace, or no longer lets this user in.
bool gone(const ClientError& e) {
  auto* refused = e.as<OrchestratorError>();
  auto* status = refused ? refused->as<OrchestratorError::BadStatus>() : nullptr;
  return status && (status->status == 404 || status->status == 403);
}

// Separated from other failures because the request may still have reached the service, so a pause
// or delete can be under way.
bool timedOut(const ClientError& e) {
  auto* net = e.as<platform::net::NetError>();
  return net && net->code == platform::net::NetErrorCode::timedOut;
}

}  // namespace

MachinesViewModel::MachinesViewModel() : MachinesViewModel(Services{}) {}

MachinesViewModel::MachinesViewModel(Services services) : services_(std::move(services)) {}

MachinesViewModel::~MachinesViewModel() {
  // The guard ends before the tasks are cancelled, so a coroutine woken by its cancel already
  // meets an ended guard.
  life_.end();
  poll_.cancel();
  for (auto& [base, task] : holdWatches_) task.cancel();
}

// The key of the busy and pending maps: "w1" and "gpu" give "w1/gpu". forgetDeleted() takes it
// apart again, so the two must agree on the separator.
std::string MachinesViewModel::machineKey(std::string_view workspace, std::string_view machine) {
  return std::string(workspace) + "/" + std::string(machine);
}

// Returns a copy, and a default slice for an unknown id, so callers can read fields without
// checking first.
MachinesViewModel::Workspace MachinesViewModel::workspace(const std::string& id) const {
  auto& all = *byWorkspace;
  auto found = all.find(id);
  return found == all.end() ? Workspace{} : found->second;
}

std::vector<MachineView> MachinesViewModel::machinesOf(const std::string& workspace) const {
  return this->workspace(workspace).machines;
}

std::vector<Job> MachinesViewModel::jobsOf(const std::string& workspace) const {
  return this->workspace(workspace).jobs;
}

std::vector<Machine> MachinesViewModel::machines(const std::string& workspaceId) const {
  std::vector<Machine> out;
  for (auto& view : workspace(workspaceId).machines) out.push_back(view.machine);
  return out;
}

// Empty both for a workspace never loaded and for one listed without a region; the client is then
// made without a region.
std::optional<std::string> MachinesViewModel::regionOf(const std::string& workspace) const {
  auto found = regions_.find(workspace);
  return found == regions_.end() ? std::nullopt : found->second;
}

OrchestratorClient MachinesViewModel::client(const std::string& workspace,
                                             std::shared_ptr<SignedInSession> auth) const {
  auto region = regionOf(workspace);
  return services_.clients.client(std::move(auth), region);
}

auto MachinesViewModel::load(std::shared_ptr<SignedInSession> auth, std::vector<WorkspaceRef> workspaces)
    -> Async<void> {
  // Kept for the refreshes, polls and actions that come later and are given no session of their
  // own.
  auth_ = auth;
  // Rebuilt from the new list, so a workspace that is no longer in it drops out of polling even
  // though its last slice stays stored.
  listed_.clear();
  for (auto& w : workspaces) {
    regions_[w.id] = w.region;
    listed_.insert(w.id);
  }
  // The one on screen first, on its own, so its reads wait behind nobody's.
  if (auto first = std::ranges::find(workspaces, shown_, &WorkspaceRef::id); first != workspaces.end()) {
    // Copied before the erase, which would leave the iterator pointing at another element or past
    // the end.
    auto shown = *first;
    workspaces.erase(first);
    co_await reread(shown.id, shown.region, auth);
  }
  {
    // A few readers take the others in turn: each request waits for a connection anyway, and a read the
    // page asks for meanwhile finds the queue short.
    auto next = std::make_shared<std::size_t>(0);
    // Queue and position are shared pointers because all readers work through the same list: with
    // five workspaces and two readers, whichever is free takes the next one.
    auto queue = std::make_shared<std::vector<WorkspaceRef>>(std::move(workspaces));
    // The readers hold the model's guard themselves, whoever awaits the load.
    platform::dispatch::TaskGroup group(
        platform::dispatch::guardedExecutor(services_.main->executor(), life_));
    // No more readers than workspaces; an empty queue starts none, and the wait below has nothing
    // to wait for.
    const auto readers = std::min<std::size_t>(parallelReads, queue->size());
    for (std::size_t i = 0; i < readers; ++i) {
      group.spawn([this, next, queue, auth]() -> Async<void> {
        while (*next < queue->size()) {
          // The position moves on before the await. Readers switch only at awaits, so two of them
          // can't take the same workspace.
          auto w = (*queue)[(*next)++];
          co_await reread(w.id, w.region, auth);
        }
      });
    }
    co_await group.waitForAll();
  }
  // Comes after the reads because the interval and the list of ids are worked out from the slices
  // just stored.
  schedulePoll();
  syncHoldWatches(auth);
}

void MachinesViewModel::show(std::optional<std::string> workspace) {
  // From the first call on, jobs and versions are read just for the workspace on screen. Until
  // then readsWhole() is true for all of them.
  followsShown_ = true;
  // Off screen its jobs and versions are no longer followed; shown again, they are read again.
  if (shown_ && shown_ != workspace) current_.erase(*shown_);
  // Set before the refresh below, because reread() asks readsWhole() and would otherwise skip the
  // jobs of the workspace just opened.
  shown_ = std::move(workspace);
  // Nothing to do when a whole read was already made or is on its way, which is what current_
  // records. An id that isn't listed yet is left to load(), which reads the shown one first.
  if (!shown_ || !auth_ || current_.contains(*shown_) || !listed_.contains(*shown_)) return;
  platform::dispatch::spawn(services_.main->executor(), life_,
                            [this, id = *shown_]() -> Async<void> { co_await refresh(id); });
}

bool MachinesViewModel::readsWhole(const std::string& workspace) const {
  return !followsShown_ || shown_ == workspace;
}

// A workspace that answered 403 or 404 is left out until a read of it succeeds again, for example
// through a refresh or the next load().
bool MachinesViewModel::polled(const std::string& workspace) const {
  return listed_.contains(workspace) && !gone_.contains(workspace);
}

// Ends the poll and the watches but keeps the data. The handles are emptied too, so a later load()
// starts its watches afresh.
void MachinesViewModel::stop() {
  poll_.cancel();
  poll_ = {};
  for (auto& [base, task] : holdWatches_) task.cancel();
  holdWatches_.clear();
}

std::vector<std::string> MachinesViewModel::watchedBases() const {
  std::vector<std::string> out;
  for (auto& [base, task] : holdWatches_) out.push_back(base);
  return out;
}

// Brings the running watches in line with the regions in use. There is one per base address, not
// per workspace: three workspaces in two regions that share an address need a single watch. Those
// still wanted keep running, so a repeated load() doesn't reconnect them.
void MachinesViewModel::syncHoldWatches(std::shared_ptr<SignedInSession> auth) {
  // The default region's holds reach the model from the shell's own list watch.
  const std::string defaultBase = services_.clients.baseUrl(std::nullopt);
  std::set<std::string> wanted;
  for (auto& [id, region] : regions_) {
    auto base = services_.clients.baseUrl(region);
    if (base != defaultBase) wanted.insert(base);
  }
  for (auto it = holdWatches_.begin(); it != holdWatches_.end();) {
    if (wanted.contains(it->first)) {
      ++it;
    } else {
      // Cancelled before the erase, while the handle still exists; erase() then returns the next
      // entry for the loop to go on with.
      it->second.cancel();
      it = holdWatches_.erase(it);
    }
  }
  for (auto& base : wanted)
    if (!holdWatches_.contains(base))
      holdWatches_[base] =
          platform::dispatch::spawn(services_.main->executor(), life_, holdWatch(base, auth));
}

// Follows one region's snapshots until cancelled. The outer loop connects again whenever a stream
// ends, with a newly requested token each time, and the inner loop passes the snapshots of one
// connection to noteHolds().
auto MachinesViewModel::holdWatch(std::string base, std::shared_ptr<SignedInSession> auth) -> Async<void> {
  auto* clock = services_.clock.get();
  auto executor = services_.main->executor();
  Duration delay = 2s;
  for (;;) {
    const bool cancelled = platform::dispatch::isCancelled(co_await platform::dispatch::cancellationState);
    if (cancelled) co_return;
    // Belongs to one connection attempt. A missing token or a watcher that can't be made leaves it
    // false, so those wait longer each time as well.
    bool delivered = false;
    auto token = co_await auth->validAccessToken();
    std::optional<WorkstationsWatcher> watcher;
    if (token) watcher = WorkstationsWatcher::make(base, *token);
    if (watcher) {
      auto stream = watcher->snapshots(executor);
      for (;;) {
        auto snapshot = co_await stream->next();
        if (!snapshot) break;
        delivered = true;
        std::vector<Holds> holds;
        for (auto& w : snapshot->workstations)
          holds.push_back({w.id, w.region, MachineHold::workspaceSignature(w.machineSessions)});
        noteHolds(holds, base);
      }
    }
    const bool cancelledAfter =
        platform::dispatch::isCancelled(co_await platform::dispatch::cancellationState);
    if (cancelledAfter) co_return;
    // Attempts without a snapshot wait 4, 8, 16 and then 30 seconds, as 32 is capped. A single
    // snapshot brings the wait back to 2 seconds, so a working stream that drops is picked up
    // quickly.
    delay = delivered ? Duration(2s) : std::min<Duration>(delay * 2, 30s);
    // A sleep ended by cancellation may throw; that is swallowed here, and the check at the top of
    // the loop ends the coroutine.
    try {
      co_await clock->sleepFor(delay);
    } catch (...) {
    }
  }
}

// The path by which reads reach byWorkspace, shared by load(), refresh() and the poll. It fetches
// a slice, checks that it is still wanted and stores it.
auto MachinesViewModel::reread(std::string id, std::optional<std::string> region,
                               std::shared_ptr<SignedInSession> auth) -> Async<void> {
  // The number of this read. If read 5 is still waiting when read 6 starts and its answer comes
  // last, the counter says 6, and the answer of 5 is dropped below.
  const std::int64_t n = ++readSeq_[id];
  const bool whole = readsWhole(id);
  // Marked before the answer arrives, so that show() doesn't start a second read of the same
  // workspace in the meantime.
  if (whole) current_.insert(id);
  auto slice = co_await read(id, region, auth, whole);
  if (!slice || readSeq_[id] != n) co_return;
  // A failed slice still carries the earlier machines, so it proves nothing about a delete.
  if (!slice->state.isFailed()) forgetDeleted(id, slice->machines);
  // In place: a copy of every workspace's slice per read would cost as much as the list is long.
  byWorkspace.modify([&](auto& all) {
    auto& stored = all[id];
    if (!whole) {
      // Jobs and versions as stored now, which a whole read may have renewed meanwhile.
      slice->jobs = std::move(stored.jobs);
      // The slice began as a copy taken before the request, so its own version data may be older
      // than what is stored by now.
      slice->envPromotedAt = std::move(stored.envPromotedAt);
      slice->envVersions = stored.envVersions;
      slice->envList = std::move(stored.envList);
    }
    stored = std::move(*slice);
  });
}

void MachinesViewModel::forgetDeleted(const std::string& workspace, const std::vector<MachineView>& listed) {
  // A delete that timed out has finished once the machine is no longer listed.
  const std::string prefix = workspace + "/";
  // The keys are collected first and erased in one edit, because the loop walks the published map
  // and must not change it; views then also see a single update.
  std::vector<std::string> done;
  for (auto& [key, note] : *pending) {
    // Only notes of timed-out deletes in this workspace are looked at. A pause that timed out
    // leaves its machine in the list, so absence says nothing about it.
    if (note != deletingNote || !key.starts_with(prefix)) continue;
    const std::string name = key.substr(prefix.size());
    if (std::ranges::none_of(listed, [&](const MachineView& v) { return v.machine.name == name; }))
      done.push_back(key);
  }
  if (done.empty()) return;
  edit(pending, [&](auto& m) {
    for (auto& key : done) m.erase(key);
  });
}

// Fetches one workspace without storing it. An empty result means cancelled, so the caller keeps
// what it has; a failure is a slice in the failed state. Jobs and environment are requested only
// for a whole read.
auto MachinesViewModel::read(std::string id, std::optional<std::string> region,
                             std::shared_ptr<SignedInSession> auth, bool whole)
    -> Async<std::optional<Workspace>> {
  // Starts from the stored slice, so whatever a failed call doesn't deliver keeps its last known
  // value.
  Workspace slice = workspace(id);
  auto c = services_.clients.client(auth, region);
  auto list = co_await machine_api::machines(c, id);
  if (list) {
    // An answer shows that the workspace is reachable again, which lets polled() include it once
    // more.
    gone_.erase(id);
    slice.machines = std::move(list->machines);
    slice.limit = list->limit;
    slice.currentEnv = list->currentEnv;
    slice.state = ReadState::loaded({});
  } else if (list.error().isCancellation()) {
    co_return std::nullopt;
  } else {
    slice.state = ReadState::failed(readError);
    // Other failures don't stop here: a whole read still tries the jobs and the environment.
    if (gone(list.error())) {
      // Its jobs and versions would be refused the same way.
      gone_.insert(id);
      co_return slice;
    }
  }
  if (!whole) {
    const bool cancelled = platform::dispatch::isCancelled(co_await platform::dispatch::cancellationState);
    if (cancelled) co_return std::nullopt;
    co_return slice;
  }
  auto jobs = co_await job_api::jobs(c, id);
  // Failures of this call and the next are not reported; the earlier jobs or versions simply stay.
  if (jobs) slice.jobs = std::move(*jobs);
  auto env = co_await app_api::environment(c, id);
  if (env) {
    slice.envVersions = static_cast<std::int64_t>(env->versions.size());
    slice.envList = env->versions;
    // Cleared first, so a current version that is missing from the list leaves no date instead of
    // the date of an earlier one.
    slice.envPromotedAt = std::nullopt;
    if (env->current) {
      auto current = std::ranges::find(env->versions, *env->current, &EnvVersion::version);
      if (current != env->versions.end()) slice.envPromotedAt = current->createdAt;
    }
  }
  const bool cancelled = platform::dispatch::isCancelled(co_await platform::dispatch::cancellationState);
  if (cancelled) co_return std::nullopt;
  co_return slice;
}

auto MachinesViewModel::refresh(std::string id) -> Async<void> {
  if (!auth_) co_return;
  co_await reread(id, regionOf(id), auth_);
}

// Picks the wait by urgency: 4 seconds while an action runs or a machine is changing, 20 while a
// followed job is unfinished, otherwise 60. A workspace with a "running" machine and one running
// job on screen gives 20; off screen the same job gives 60.
auto MachinesViewModel::pollInterval() const -> Duration {
  if (!busy->empty() || !pending->empty()) return 4s;
  for (auto& [id, slice] : *byWorkspace)
    for (auto& view : slice.machines)
      if (polled(id) && !settledMachine(view.machine.status)) return 4s;
  for (auto& [id, slice] : *byWorkspace) {
    // Jobs off screen are not read, so what was last seen of them hurries nothing.
    if (!polled(id) || !readsWhole(id)) continue;
    for (auto& job : slice.jobs) {
      // A status that can't be interpreted counts as unfinished, so a new kind of status is
      // followed and not forgotten.
      auto status = job.statusValue();
      if (!status || !isFinished(*status)) return 20s;
    }
  }
  return 60s;
}

bool MachinesViewModel::polling() const {
  return poll_ && !poll_.isFinished() && !poll_.isCancelled();
}

// Replaces any waiting poll, so there is one at a time and its interval fits the latest state.
// Callers run it after their refresh for that reason.
void MachinesViewModel::schedulePoll() {
  poll_.cancel();
  poll_ = {};
  const Duration interval = pollInterval();
  std::vector<std::string> ids;
  // The one on screen first, so what the page shows is never behind the others.
  if (shown_ && byWorkspace->contains(*shown_) && polled(*shown_)) ids.push_back(*shown_);
  // An empty shown_ differs from each id, so with nothing on screen all polled workspaces are
  // taken.
  for (auto& [id, slice] : *byWorkspace)
    if (polled(id) && id != shown_) ids.push_back(id);
  // Without anything to poll no task is started, and polling() is false until a later call finds a
  // workspace.
  if (ids.empty()) return;
  poll_ = platform::dispatch::spawn(services_.main->executor(), life_, pollOnce(interval, std::move(ids)));
}

// One round: wait, read the workspaces one after another, schedule the next round. A slow service
// therefore stretches the rounds instead of piling them up.
auto MachinesViewModel::pollOnce(Duration interval, std::vector<std::string> ids) -> Async<void> {
  try {
    co_await services_.clock->sleepFor(interval);
  } catch (...) {
  }
  const bool cancelled = platform::dispatch::isCancelled(co_await platform::dispatch::cancellationState);
  if (cancelled) co_return;
  for (auto& id : ids) {
    // Asked before each workspace, because a stop or a new poll may arrive during a long read.
    const bool stopNow = platform::dispatch::isCancelled(co_await platform::dispatch::cancellationState);
    if (stopNow) co_return;
    // A workspace the list dropped or that turned us away since the poll began is left out.
    if (auth_ && polled(id)) co_await reread(id, regionOf(id), auth_);
  }
  // A cancelled poll was either stopped or replaced. Scheduling from here would restart polling
  // after stop(), or cancel the poll that took its place.
  const bool cancelledAfter = platform::dispatch::isCancelled(co_await platform::dispatch::cancellationState);
  if (cancelledAfter) co_return;
  schedulePoll();
}

// Called before a new attempt to attach or resume, so a note from the last refusal doesn't stand
// beside the new outcome. Each set is edited only if it has the workspace, to spare needless
// updates.
void MachinesViewModel::clearRefusals(const std::string& workspace) {
  if (unpaid->contains(workspace)) edit(unpaid, [&](auto& m) { m.erase(workspace); });
  if (machineLimit->contains(workspace)) edit(machineLimit, [&](auto& m) { m.erase(workspace); });
  if (creditRefused->contains(workspace)) edit(creditRefused, [&](auto& s) { s.erase(workspace); });
}

// Runs pause, resume and delete through one sequence: mark the machine busy, send the request,
// sort the outcome, read again. The outcome is a success, a request still pending after a timeout,
// or an error handed to report().
auto MachinesViewModel::lifecycle(Action action, std::string workspace, std::string machine) -> Async<void> {
  if (!auth_) co_return;
  auto auth = auth_;
  const std::string key = machineKey(workspace, machine);
  // Set before the first await, so the views show the machine as busy while the request is on its
  // way.
  edit(busy, [&](auto& m) { m[key] = action; });
  if (pending->contains(key)) edit(pending, [&](auto& m) { m.erase(key); });
  // Pausing and deleting leave the notes alone: they explain a refused start, and pausing a
  // machine is often the answer to one.
  if (action == Action::resume) clearRefusals(workspace);
  auto c = client(workspace, auth);
  // Starts as success. Pause and resume answer with a value that isn't needed here, so just their
  // error is carried over.
  OrchestratorClient::Done outcome;
  switch (action) {
    case Action::pause: {
      auto r = co_await machine_api::pauseMachine(c, workspace, machine);
      if (!r) outcome = std::unexpected(std::move(r.error()));
      break;
    }
    case Action::resume: {
      auto r = co_await machine_api::resumeMachine(c, workspace, machine);
      if (!r) outcome = std::unexpected(std::move(r.error()));
      break;
    }
    case Action::remove:
      outcome = co_await machine_api::deleteMachine(c, workspace, machine);
      break;
  }
  if (outcome) {
    if (pending->contains(key)) edit(pending, [&](auto& m) { m.erase(key); });
  } else if (action != Action::resume && timedOut(outcome.error())) {
    // A pause or delete that timed out may still go through, so the machine gets a note and not an
    // error. A resume that timed out is reported as failed in the branch below.
    edit(pending, [&](auto& m) { m[key] = action == Action::pause ? pausingNote : deletingNote; });
  } else {
    const char* doing = action == Action::pause    ? "pause that machine"
                        : action == Action::resume ? "start that machine"
                                                   : "delete that machine";
    report(outcome.error(), workspace, doing,
           action == Action::resume ? std::optional(WorkspacePayment::Then::resume) : std::nullopt);
  }
  co_await refresh(workspace);
  schedulePoll();
  // Released last, so the machine stays busy until its new status is stored. The poll scheduled
  // just above still saw the entry and so comes after 4 seconds.
  edit(busy, [&](auto& m) { m.erase(key); });
}

// Returns true once the service has accepted the machine, whether or not the refresh afterwards
// succeeds. False means no session, another attach of this workspace still running, or a refusal
// that report() has already recorded.
auto MachinesViewModel::attach(std::string workspace, std::string name, std::string sizeId,
                               std::optional<std::int64_t> envVersion) -> Async<bool> {
  if (!auth_ || attaching_.contains(workspace)) co_return false;
  // Entered before the first await, so a double click can't send two requests. It is removed as
  // soon as the answer is in, ahead of the return on failure.
  attaching_.insert(workspace);
  clearRefusals(workspace);
  auto c = client(workspace, auth_);
  auto r = co_await machine_api::attachMachine(c, workspace, name, sizeId, envVersion);
  attaching_.erase(workspace);
  if (!r) {
    report(r.error(), workspace, "attach a machine", WorkspacePayment::Then::attach);
    co_return false;
  }
  co_await refresh(workspace);
  schedulePoll();
  co_return true;
}

bool MachinesViewModel::hasRefusalNote(const std::string& workspace) const {
  return unpaid->contains(workspace) || machineLimit->contains(workspace) ||
         creditRefused->contains(workspace);
}

// Hands the sentence over once: it is removed from the map, so a caller that shows it elsewhere
// doesn't leave it standing in the section as well.
std::optional<std::string> MachinesViewModel::takeActionError(const std::string& workspace) {
  auto found = actionError->find(workspace);
  if (found == actionError->end()) return std::nullopt;
  std::string sentence = found->second;
  edit(actionError, [&](auto& m) { m.erase(workspace); });
  return sentence;
}

auto MachinesViewModel::submit(std::string workspace, std::string machine, std::string command)
    -> Async<bool> {
  if (!auth_) co_return false;
  const std::string trimmed = trimWhitespaceAndNewlines(command);
  if (trimmed.empty()) co_return false;
  // One flag for the whole model, not one per workspace. Each way out from here on has to reset
  // it.
  submitting = true;
  auto c = client(workspace, auth_);
  auto r = co_await job_api::submitJob(c, workspace, machine, trimmed);
  if (!r) {
    report(r.error(), workspace, "run that command", std::nullopt);
    submitting = false;
    co_return false;
  }
  co_await refresh(workspace);
  schedulePoll();
  submitting = false;
  co_return true;
}

auto MachinesViewModel::cancel(std::string workspace, Job job) -> Async<void> {
  if (!auth_) co_return;
  // The job's id stays in the set until the refresh has stored its new state, so its row doesn't
  // briefly look active again.
  edit(cancelling, [&](auto& s) { s.insert(job.id); });
  auto c = client(workspace, auth_);
  auto r = co_await job_api::cancelJob(c, workspace, job.id);
  if (!r) report(r.error(), workspace, "stop that job", std::nullopt);
  co_await refresh(workspace);
  schedulePoll();
  edit(cancelling, [&](auto& s) { s.erase(job.id); });
}

// Chooses where a failed action is explained, trying the most specific refusal first. `then` names
// the action to take up again and is given for attach and resume; without it a payment or limit
// refusal becomes a plain sentence. A note drops the workspace's error sentence, so the same
// failure isn't explained twice.
void MachinesViewModel::report(const ClientError& error, const std::string& workspace, std::string_view doing,
                               std::optional<WorkspacePayment::Then> then) {
  auto setError = [&](std::string sentence) { edit(actionError, [&](auto& m) { m[workspace] = sentence; }); };
  auto dropError = [&] {
    if (actionError->contains(workspace)) edit(actionError, [&](auto& m) { m.erase(workspace); });
  };
  const std::string fallback = "Couldn't " + std::string(doing) + ".";
  auto* e = error.as<OrchestratorError>();
  if (!e) return setError(fallback);
  if (e->as<OrchestratorError::Unauthorized>()) return setError(expiredSentence);
  if (auto* r = e->as<OrchestratorError::Rejected>()) return setError(OrgText::sentence(r->message));
  if (auto* capped = e->refusal<SpendCapped>()) {
    // The strip can only stand in for a sentence if a balance is stored, because creditStrip()
    // returns nothing without one. Otherwise the refusal falls through to the text below.
    if (capped->kind == SpendCapRefusal::credit && then && credit->contains(workspace)) {
      // The credit strip explains it; the credit is read again so the strip shows what stopped.
      edit(creditRefused, [&](auto& set) { set.insert(workspace); });
      dropError();
      if (auto org = creditOrg_.find(workspace); org != creditOrg_.end())
        platform::dispatch::spawn(services_.main->executor(), life_,
                                  [this, workspace, org = org->second]() -> Async<void> {
                                    co_await loadCredit(workspace, org, nullptr);
                                  });
      return;
    }
    return setError(capped->message.empty() ? std::string("This account has reached the ceiling set on it.")
                                            : OrgText::sentence(capped->message));
  }
  if (auto* unpaidRefusal = e->refusal<WorkspacePayment::Refusal>()) {
    if (!then) {
      return setError(unpaidRefusal->message.empty() ? std::string("This workspace is waiting for a card.")
                                                     : OrgText::sentence(unpaidRefusal->message));
    }
    // The checkout link from the refusal is kept with the action, so the note can offer payment.
    edit(unpaid, [&](auto& m) { m[workspace] = WorkspacePayment::Note{*then, unpaidRefusal->checkoutUrl}; });
    return dropError();
  }
  if (auto* limit = e->refusal<MachineLimit::Refusal>()) {
    if (!then) return setError(OrgText::sentence(limit->message));
    // The two enums are separate types, so the value is mapped by hand. Anything but attach
    // becomes resume.
    const auto limitThen =
        *then == WorkspacePayment::Then::attach ? MachineLimit::Then::attach : MachineLimit::Then::resume;
    edit(machineLimit, [&](auto& m) { m[workspace] = MachineLimit::Note{limitThen, *limit}; });
    return dropError();
  }
  // Reached when the service answered with something none of the cases above recognises.
  setError(fallback);
}

auto MachinesViewModel::loadCredit(std::string workspace, WorkspaceOrgRef org,
                                   std::shared_ptr<SignedInSession> auth) -> Async<void> {
  // Credit is read for owners only; for other roles nothing is requested, and no strip appears.
  if (org.role != OrgRole::owner || org.id.empty()) co_return;
  if (!auth) auth = auth_;
  if (!auth) co_return;
  // Recorded before the request, so a later call for another organization replaces it and the
  // check after the answer can notice.
  creditOrg_[workspace] = org;
  auto c = services_.clients.client(auth);
  auto answer = co_await credit_api::prepaidCredit(c, org.id);
  // A failed read keeps the last known balance instead of hiding the strip.
  if (!answer) co_return;
  // An answer for an organization asked about earlier is dropped.
  auto current = creditOrg_.find(workspace);
  if (current == creditOrg_.end() || current->second.id != org.id) co_return;
  // A successful answer can be empty, meaning there is no prepaid credit; the stored balance is
  // then removed and the strip goes with it.
  if (*answer)
    edit(credit, [&](auto& m) { m[workspace] = **answer; });
  else if (credit->contains(workspace))
    edit(credit, [&](auto& m) { m.erase(workspace); });
}

auto MachinesViewModel::creditStrip(const std::string& workspace) const -> std::optional<CreditNote> {
  const auto& all = *credit;
  auto found = all.find(workspace);
  auto org = creditOrg_.find(workspace);
  if (found == all.end() || org == creditOrg_.end()) return std::nullopt;
  const PrepaidCredit& c = found->second;
  std::vector<CreditStrip::Machine> machines;
  for (auto& view : this->workspace(workspace).machines)
    machines.push_back({view.machine.name, view.machine.status, view.machine.updatedAt});
  // A refused action counts as out of credit even if the stored balance is still positive, since
  // that balance may be older than the refusal.
  if (creditRefused->contains(workspace) || c.availableCents <= 0)
    return CreditNote{CreditStrip::out(CreditStrip::pausedAtZero(c, machines)), org->second};
  if (!c.autoRecharge) {
    // Without automatic recharge the warning starts below 500 cents: 499 shows the strip, 500
    // doesn't. With recharge, its own threshold is used below in the same way.
    if (c.availableCents >= 500) return std::nullopt;
    return CreditNote{CreditStrip::low(c.availableCents, false), org->second};
  }
  if (c.availableCents >= c.autoRecharge->thresholdCents) return std::nullopt;
  return CreditNote{CreditStrip::low(c.availableCents, true), org->second};
}

// Turns a watch's snapshot into as few reads as possible. Only the signature of the holds is
// compared; if it differs from the stored machines, the workspace is read again, and the snapshot
// itself isn't stored.
void MachinesViewModel::noteHolds(const std::vector<Holds>& holds, const std::string& base) {
  for (auto& entry : holds) {
    const auto region = entry.region;
    // A workspace is judged only by the watch of its own region, so a listing from elsewhere can't
    // trigger a read.
    if (services_.clients.baseUrl(region) != base) continue;
    auto found = byWorkspace->find(entry.id);
    // A workspace not loaded yet is skipped without noting its holds, so the first snapshot after
    // its load is still compared.
    if (found == byWorkspace->end() || found->second.state.isNotLoaded()) continue;
    auto last = lastHolds_.find(entry.id);
    const bool seen = last != lastHolds_.end() && last->second == entry.holds;
    // Noted before the comparisons, so each new signature leads to at most one read. If the
    // machines still differ after that read, repeated snapshots with the same signature don't ask
    // again and again.
    lastHolds_[entry.id] = entry.holds;
    if (seen) continue;
    if (entry.holds == MachineHold::machinesSignature(found->second.machines)) continue;
    platform::dispatch::spawn(services_.main->executor(), life_,
                              [this, id = entry.id]() -> Async<void> { co_await refresh(id); });
  }
}

}  // namespace quarro::app
