// The applications model: refreshes with their polling and settling, the requests on applications with
// their sentences, the setup checklist's visibility, and the save-then-attach flow.
#include "apps/ApplicationsViewModel.hpp"

#include <algorithm>

#include "quarro/platform/foundation/UnicodeText.hpp"

#include "apps/AppEndpoints.hpp"
#include "auth/Analytics.hpp"
#include "models/RandomUUID.hpp"
#include "models/SpendCapRefusal.hpp"
#include "orchestrator/RegionRegistry.hpp"
#include "orgs/OrgText.hpp"

namespace quarro::app {
namespace {

using platform::dispatch::Async;

constexpr const char* kSessionExpired = "Session expired \u2014 please sign in again.";
constexpr const char* kReadFailed = "Couldn't read this workspace's applications.";
constexpr std::size_t kTrackedAppsLimit = 100;

// Changes a copy and assigns it once, so observers see the finished change and not the steps
// between.
template <class Map, class F>
void edit(platform::ui::Published<Map>& field, F change) {
  Map copy = field.get();
  change(copy);
  field = std::move(copy);
}

template <class Map>
void erase(platform::ui::Published<Map>& field, const std::string& key) {
  // An absent key causes no assignment, so observers aren't told of a change that didn't happen.
  if (field.get().contains(key)) edit(field, [&](Map& m) { m.erase(key); });
}

}  // namespace

// One above the highest number known from either source: versions 3 and 5 with current version 4
// give 6. With neither source read yet, the answer is 1.
std::int64_t ApplicationsViewModel::Workspace::nextVersion() const {
  std::int64_t highest = 0;
  if (env) {
    for (const auto& v : env->versions) highest = std::max(highest, v.version);
  }
  return std::max(highest, view ? view->currentVersion : 0) + 1;
}

ApplicationsViewModel::ApplicationsViewModel() : ApplicationsViewModel(Services{}) {}

ApplicationsViewModel::ApplicationsViewModel(Services services) : services_(std::move(services)) {}

ApplicationsViewModel::~ApplicationsViewModel() {
  for (auto& [id, poll] : polls_) poll.task.cancel();
}

// Returns a copy, which stays unchanged across a co_await while the published map may move on. An
// unknown workspace gives a default one.
ApplicationsViewModel::Workspace ApplicationsViewModel::workspace(
    const std::optional<std::string>& id) const {
  if (!id) return {};
  const auto& all = byWorkspace.get();
  auto it = all.find(*id);
  return it == all.end() ? Workspace{} : it->second;
}

// A workspace that was never loaded has no entry in regions_ and is treated like one without a
// region.
std::string ApplicationsViewModel::baseUrl(const std::string& workspace) const {
  std::optional<std::string_view> region;
  auto it = regions_.find(workspace);
  if (it != regions_.end() && it->second) region = *it->second;
  return services_.clients.baseUrl(region);
}

OrchestratorClient ApplicationsViewModel::client(const std::string& workspace) const {
  auto it = regions_.find(workspace);
  return services_.clients.client(auth_, it != regions_.end() ? it->second : std::nullopt);
}

// The cases go in order: an expired session, the service's own message for a rejection, then the
// spend cap's message. An empty message counts as none, so the user reads the fallback and not a
// blank line.
std::string ApplicationsViewModel::sentence(const ClientError& error, std::string_view fallback) {
  if (error.orchestrator<OrchestratorError::Unauthorized>()) return kSessionExpired;
  if (auto* r = error.orchestrator<OrchestratorError::Rejected>(); r && !r->message.empty())
    return OrgText::sentence(r->message);
  if (auto* c = error.refusal<SpendCapped>(); c && !c->message.empty()) return OrgText::sentence(c->message);
  return std::string(fallback);
}

bool ApplicationsViewModel::isPolling(const std::string& workspace) const {
  return polls_.contains(workspace);
}

void ApplicationsViewModel::track(std::string name, AnalyticsEvent::Params params) {
  services_.track(std::move(name), std::move(params));
}

// Stores what the later calls rely on: the session, without which they do nothing, and the region
// that client uses. It also opens the settle window, in which polling may go on although nothing
// is queued.
Async<> ApplicationsViewModel::load(std::shared_ptr<SignedInSession> auth, std::string workspace,
                                    std::optional<std::string> region) {
  auth_ = std::move(auth);
  regions_[workspace] = std::move(region);
  awaitUntil_[workspace] = services_.clock->now() + settleWindow;
  co_await refresh(workspace);
}

// The first status is only recorded, since there is nothing to compare it with, and a repeated one
// does nothing. A change, such as stopped to running, reopens the settle window and refreshes.
Async<> ApplicationsViewModel::noteStatus(bool running, std::string workspace) {
  std::optional<bool> earlier;
  if (auto it = running_.find(workspace); it != running_.end()) earlier = it->second;
  running_[workspace] = running;
  if (!auth_ || !earlier || *earlier == running) co_return;
  awaitUntil_[workspace] = services_.clock->now() + settleWindow;
  co_await refresh(workspace);
}

// 0 says that no poll started this refresh, so schedulePoll replaces whichever poll is waiting.
Async<> ApplicationsViewModel::refresh(std::string workspace) {
  return refreshFrom(std::move(workspace), 0);
}

// Collects the reads in a copy of the workspace, publishes it once and then decides about the next
// poll. pollId names the poll that runs this refresh.
Async<> ApplicationsViewModel::refreshFrom(std::string workspace, std::uint64_t pollId) {
  if (!auth_) co_return;
  // If stop is called during one of the reads, the counts differ at the end and no new poll
  // starts; what was read is still published.
  const std::uint64_t stopsAtStart = stops_;
  // The catalogue is shared by the workspaces and read until one read succeeds. A failure isn't
  // shown and is tried again at the next refresh.
  if (!catalog.get()) {
    auto read = co_await app_api::appCatalog(client(workspace));
    if (read) catalog = std::move(*read);
  }

  Workspace copy = this->workspace(workspace);
  // Taken before the read replaces the view, so the change from a filled to an empty queue can be
  // noticed below.
  const bool wasEmpty = !copy.view || copy.view->queue().empty();
  auto apps = co_await app_api::applications(client(workspace), workspace);
  if (apps) {
    copy.view = std::move(*apps);
    copy.read = Workspace::Read::loaded({});
  } else if (auto* bad = apps.error().orchestrator<OrchestratorError::BadStatus>();
             bad && bad->status == 501) {
    // HTTP 501 means the service doesn't offer this for the workspace, so the old view goes too.
    copy.read = Workspace::Read::failed(Workspace::Unsupported{});
    copy.view.reset();
  } else if (apps.error().isCancellation()) {
    co_return;
  } else if (!copy.read.errorAs<Workspace::Unsupported>()) {
    // An ordinary failure keeps the last view beside the error. A workspace known as unsupported
    // stays so until a read succeeds.
    copy.read = Workspace::Read::failed(std::string(kReadFailed));
  }
  auto env = co_await app_api::environment(client(workspace), workspace);
  // A failed read keeps the environment from before.
  if (env) copy.env = std::move(*env);
  const bool cancelled = platform::dispatch::isCancelled(co_await platform::dispatch::cancellationState);
  // A cancelled refresh publishes nothing, so a poll that was replaced can't overwrite newer data.
  if (cancelled) co_return;

  // While a change of the flag is under way, the user's choice covers the service's value, which
  // may have been read before the change arrived. Without this the checklist would flicker back.
  if (auto it = hiding_.find(workspace); it != hiding_.end() && copy.view)
    copy.view->setup.hidden = it->second;
  // With two operations queued before and none now, this is true. A first load isn't, because a
  // missing view counts as empty.
  const bool emptiedNow = !wasEmpty && copy.view && copy.view->queue().empty();
  edit(byWorkspace, [&](auto& m) { m[workspace] = std::move(copy); });
  if (emptiedNow) {
    edit(queueEmptied, [&](auto& m) { ++m[workspace]; });
    // The applications may still need time to settle after the last operation, so polling goes on
    // for another window.
    awaitUntil_[workspace] = services_.clock->now() + settleWindow;
  }
  if (stops_ == stopsAtStart) schedulePoll(workspace, pollId);
}

// Tells whether to keep polling with an empty queue: only for a running workspace, inside the
// settle window, with a view that is not yet capable or has a row in state "unknown".
bool ApplicationsViewModel::awaiting(const std::string& workspace) const {
  auto run = running_.find(workspace);
  if (run == running_.end() || !run->second) return false;
  auto until = awaitUntil_.find(workspace);
  if (until == awaitUntil_.end() || !(services_.clock->now() < until->second)) return false;
  const auto& all = byWorkspace.get();
  auto entry = all.find(workspace);
  if (entry == all.end() || !entry->second.view) return false;
  const auto& view = *entry->second.view;
  if (!view.capable) return true;
  return std::any_of(view.rows.begin(), view.rows.end(),
                     [](const AppRow& r) { return r.state == "unknown"; });
}

// Keeps at most one poll per workspace. The old one is dropped first, so when nothing is left to
// wait for, polling simply ends here.
void ApplicationsViewModel::schedulePoll(const std::string& workspace, std::uint64_t fromPoll) {
  if (auto it = polls_.find(workspace); it != polls_.end()) {
    // The poll that is running this very refresh ends by itself.
    if (it->second.id != fromPoll) it->second.task.cancel();
    polls_.erase(it);
  }
  const Workspace current = this->workspace(workspace);
  const bool idle = !current.view || current.view->queue().empty();
  if (idle && !awaiting(workspace)) return;
  const std::uint64_t id = nextPollId_++;
  // Each poll sleeps once and refreshes once. If poll 4 runs the refresh, schedulePoll gets 4,
  // leaves that task uncancelled and starts poll 5 in its place.
  auto body = [this, workspace, id]() -> Async<> {
    bool slept = true;
    try {
      co_await services_.clock->sleepFor(pollInterval);
    } catch (...) {
      slept = false;
    }
    (void)slept;
    // The sleep may end early by an exception; the cancellation state, not the exception, decides
    // whether to go on.
    const bool cancelled = platform::dispatch::isCancelled(co_await platform::dispatch::cancellationState);
    if (cancelled) co_return;
    co_await refreshFrom(workspace, id);
  };
  polls_[workspace] = Poll{id, platform::dispatch::spawn(services_.main->executor(), life_, std::move(body))};
}

void ApplicationsViewModel::stop() {
  // Cancelling reaches only the polls. The raised count also keeps refreshes started by load or by
  // an action from scheduling a new one.
  ++stops_;
  for (auto& [id, poll] : polls_) poll.task.cancel();
  polls_.clear();
}

// One application per workspace is marked as pending; a second action replaces the mark and clears
// the earlier error.
void ApplicationsViewModel::begin(const std::string& workspace, const std::string& app) {
  erase(actionError, workspace);
  edit(pending, [&](auto& m) { m[workspace] = app; });
}

void ApplicationsViewModel::finish(const std::string& workspace, const std::string& app) {
  auto it = pending.get().find(workspace);
  // If another application has been marked meanwhile, its mark stays.
  if (it != pending.get().end() && it->second == app) erase(pending, workspace);
}

void ApplicationsViewModel::fail(const std::string& workspace, const ClientError& error,
                                 std::string_view fallback) {
  edit(actionError, [&](auto& m) { m[workspace] = sentence(error, fallback); });
}

// The pending mark lasts until the refresh is done, so the row doesn't look idle between the
// accepted request and the queue that shows it.
Async<> ApplicationsViewModel::install(std::string app, std::string verb, std::string workspace) {
  if (!auth_) co_return;
  begin(workspace, app);
  std::vector<std::string> apps;
  apps.push_back(app);
  auto op = co_await app_api::startAppOperation(client(workspace), workspace, verb, std::move(apps),
                                                newRandomUuid());
  if (!op) {
    fail(workspace, op.error(), "Couldn't start installing.");
    finish(workspace, app);
    co_return;
  }
  AnalyticsEvent::Params params;
  params.emplace("apps", platform::foundation::UnicodeText::graphemePrefix(app, kTrackedAppsLimit));
  params.emplace("download_bytes", op->downloadBytes);
  track("apps_install_started", std::move(params));
  co_await refresh(workspace);
  finish(workspace, app);
}

Async<> ApplicationsViewModel::cancel(std::string app, std::string workspace) {
  if (!auth_) co_return;
  const Workspace current = this->workspace(workspace);
  if (!current.view) co_return;
  // The target comes from the last view read; if that holds no operation to cancel for the
  // application, the call ends without an error.
  auto target = current.view->operationToCancel(app);
  if (!target) co_return;
  begin(workspace, app);
  auto done = co_await app_api::cancelAppOperation(client(workspace), workspace, target->id);
  if (!done) {
    fail(workspace, done.error(), "Couldn't cancel that.");
    finish(workspace, app);
    co_return;
  }
  track("apps_install_cancelled");
  co_await refresh(workspace);
  finish(workspace, app);
}

Async<> ApplicationsViewModel::probe(std::string app, std::string workspace) {
  if (!auth_) co_return;
  begin(workspace, app);
  auto done = co_await app_api::probeApplications(client(workspace), workspace);
  // The mark ends with the request, so the row isn't held during the wait that follows.
  finish(workspace, app);
  if (!done) {
    fail(workspace, done.error(), "Couldn't ask the workspace.");
    co_return;
  }
  // Gives the workspace time to answer before its state is read. A sleep that fails only shortens
  // the wait.
  try {
    co_await services_.clock->sleepFor(probeWait);
  } catch (...) {
  }
  co_await refresh(workspace);
}

Async<std::optional<AppOperation>> ApplicationsViewModel::log(std::string app, std::string workspace) {
  if (!auth_) co_return std::nullopt;
  const Workspace current = this->workspace(workspace);
  std::optional<AppOperation> failed;
  // The operation's id is taken from the last view, then the operation is read anew for its log.
  // Without a failed operation there is no id to ask for.
  if (current.view) failed = current.view->failedOperation(app);
  if (!failed) {
    edit(actionError, [&](auto& m) { m[workspace] = "That install's log is no longer kept."; });
    co_return std::nullopt;
  }
  begin(workspace, app);
  auto op = co_await app_api::appOperation(client(workspace), workspace, failed->id);
  finish(workspace, app);
  if (!op) {
    fail(workspace, op.error(), "Couldn't read the log.");
    co_return std::nullopt;
  }
  co_return std::move(*op);
}

// Shows the new value at once, then asks the service and puts the earlier value back if it
// refuses.
Async<> ApplicationsViewModel::setSetupHidden(bool hidden, std::string workspace) {
  if (!auth_) co_return;
  const Workspace current = this->workspace(workspace);
  if (!current.view) co_return;
  const bool earlier = current.view->setup.hidden;
  erase(actionError, workspace);
  // The view was checked above and nothing has suspended since, so it is still there.
  edit(byWorkspace, [&](auto& m) { m[workspace].view->setup.hidden = hidden; });
  hiding_[workspace] = hidden;
  auto answer = co_await app_api::setApplicationsSetupHidden(client(workspace), workspace, hidden);
  auto it = hiding_.find(workspace);
  // If the user hides and shows again quickly, the answer to the first request finds false where
  // it sent true and leaves both the flag and the error alone.
  if (it == hiding_.end() || it->second != hidden) co_return;  // a newer change owns the flag
  hiding_.erase(it);
  if (answer) co_return;
  edit(byWorkspace, [&](auto& m) {
    auto entry = m.find(workspace);
    // The view is checked again because a refresh during the request may have removed it.
    if (entry != m.end() && entry->second.view) entry->second.view->setup.hidden = earlier;
  });
  fail(workspace, answer.error(), "Couldn't update the setup steps. Try again.");
}

// Without its token the waiting flow no longer owns the workspace and gives up at its next check,
// with no machine attached and no error shown.
void ApplicationsViewModel::cancelSaveAndAttach(const std::string& workspace) {
  attachWaits_.erase(workspace);
  erase(attachSaving, workspace);
}

// Saves the workspace as a new version, polls until that version is complete and then attaches a
// machine to it. True means that the machine was attached.
Async<bool> ApplicationsViewModel::saveAndAttach(std::string workspace, std::string name, std::string sizeId,
                                                 MachineAttacher& machines) {
  if (!auth_) co_return false;
  erase(attachError, workspace);
  // A second call for the workspace overwrites the token, so the first one loses its ownership.
  // Ownership is checked again after waits, since another call or a cancel may have run meanwhile.
  const std::string token = newRandomUuid();
  attachWaits_[workspace] = token;
  auto owns = [this, &workspace, &token] {
    auto it = attachWaits_.find(workspace);
    return it != attachWaits_.end() && it->second == token;
  };
  auto setError = [this, &workspace](std::string text) {
    edit(attachError, [&](auto& m) { m[workspace] = std::move(text); });
  };
  // Does nothing once a newer call owns the workspace, so that call's saving mark survives.
  auto cleanUp = [&] {
    if (!owns()) return;
    attachWaits_.erase(workspace);
    erase(attachSaving, workspace);
  };

  auto saved = co_await app_api::promoteEnvironment(client(workspace), workspace, "");
  if (!owns()) co_return false;
  if (!saved) {
    attachWaits_.erase(workspace);
    setError(sentence(saved.error(), "Couldn't save the workspace."));
    co_return false;
  }
  const std::int64_t version = saved->version;
  const std::string v = std::to_string(version);
  edit(attachSaving, [&](auto& m) { m[workspace] = version; });
  const TimePoint deadline = services_.clock->now() + attachDeadline;
  const std::string tooLong =
      "Saving v" + v +
      " is taking longer than it should, so no machine was started. Attach once it finishes.";

  for (;;) {
    try {
      co_await services_.clock->sleepFor(attachPollInterval);
    } catch (...) {
    }
    const bool cancelled = platform::dispatch::isCancelled(co_await platform::dispatch::cancellationState);
    if (!owns() || cancelled) {
      cleanUp();
      co_return false;
    }
    auto env = co_await app_api::environment(client(workspace), workspace);
    // Measured after the read, while completion is tested before lateness: a version found
    // complete just past the deadline is still attached.
    const bool late = services_.clock->now() > deadline;
    // A failed read is not the end of the save; it is tried again until the deadline.
    if (!env) {
      if (late) {
        setError(tooLong);
        cleanUp();
        co_return false;
      }
      continue;
    }
    edit(byWorkspace, [&](auto& m) { m[workspace].env = *env; });
    auto found = std::find_if(env->versions.begin(), env->versions.end(),
                              [&](const EnvVersion& e) { return e.version == version; });
    // The service accepted this version earlier, so its absence from the list is taken as a failed
    // save.
    if (found == env->versions.end()) {
      setError("v" + v + " did not finish saving, so no machine was started.");
      cleanUp();
      co_return false;
    }
    if (found->completed) break;
    if (late) {
      setError(tooLong);
      cleanUp();
      co_return false;
    }
  }

  // The last read suspended after the check in the loop, so a cancel during it is caught here,
  // before a machine is started.
  if (!owns()) {
    cleanUp();
    co_return false;
  }
  const bool ok = co_await machines.attach(workspace, name, sizeId, version);
  // A refusal note already explains itself. Otherwise the attacher's error is taken over, so it
  // appears with this flow's own errors.
  if (!ok && !machines.hasRefusalNote(workspace)) {
    auto moved = machines.takeActionError(workspace);
    setError(moved.value_or("Couldn't attach a machine."));
  }
  // The saving mark stays until the new state has been read.
  co_await refresh(workspace);
  cleanUp();
  co_return ok;
}

}  // namespace quarro::app
