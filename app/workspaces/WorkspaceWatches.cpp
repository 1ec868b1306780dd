/*
 * Runs reconnecting watch coroutines and hands their messages to the owner's hooks. The list watch
 * and the stage watches share watchLoop, which gets a token, connects, drains the stream, sleeps
 * and starts again. syncStageWatches compares the provisioning cards with the stageWatches map and
 * starts or cancels tasks until the two match. Nothing here observes the cards, so the owner has
 * to call it after they change.
 */
#include "workspaces/WorkspaceWatches.hpp"

#include <set>
#include <string_view>

#include "workspaces/WorkstationWatcher.hpp"
#include "workspaces/WorkstationsWatcher.hpp"

namespace quarro::app {

using namespace std::chrono_literals;

namespace {

// One watch, attempt after attempt until its task ends: a token of the session, a watcher `connect` makes
// with it, every message it delivers handed to `deliver`, then the back-off. No session, token or watcher is
// an attempt that delivered nothing.
template <class Connect, class Deliver>
platform::dispatch::Async<void> watchLoop(platform::dispatch::Clock& clock,
                                          platform::dispatch::MainExecutor& main,
                                          std::function<std::shared_ptr<SignedInSession>()> session,
                                          Connect connect, Deliver deliver) {
  // The delay is updated before the sleep, so attempts that deliver nothing wait 4, 8, 16, 30 and
  // again 30 s; the 2 s wait follows a delivery.
  platform::dispatch::Clock::Duration delay = 2s;
  for (;;) {
    bool delivered = false;
    std::optional<std::string> token;
    // The token is asked for at every attempt, because a reconnect can come long after the last
    // one was obtained.
    if (auto signedIn = session()) token = co_await signedIn->validAccessToken();
    decltype(connect(std::string())) watcher;
    if (token) watcher = connect(*token);
    if (watcher) {
      auto stream = watcher->snapshots(main.executor());
      for (;;) {
        auto snapshot = co_await stream->next();
        if (!snapshot) break;
        // One message is enough to reset the back-off, even if the socket drops right after it.
        delivered = true;
        deliver(*snapshot);
      }
    }
    delay = WorkspaceWatches::nextDelay(delay, delivered);
    co_await clock.sleepFor(delay);
  }
}

}  // namespace

WorkspaceWatches::WorkspaceWatches(Services services, Hooks hooks)
    : services_(std::move(services)), hooks_(std::move(hooks)) {}

WorkspaceWatches::~WorkspaceWatches() {
  life_.end();
  stopWatches();
}

platform::dispatch::Clock::Duration WorkspaceWatches::nextDelay(platform::dispatch::Clock::Duration delay,
                                                                bool delivered) {
  if (delivered) return 2s;
  // The type is spelled out because delay * 2 and 30s can differ in type, which std::min would not
  // accept. 16 s doubles to 32 s and is cut to 30 s.
  return std::min<platform::dispatch::Clock::Duration>(delay * 2, 30s);
}

void WorkspaceWatches::stopWatches() {
  listWatch.cancel();
  listWatch = platform::dispatch::Task{};
  cancelStageWatches();
}

void WorkspaceWatches::startListWatch(std::shared_ptr<SignedInSession> session) {
  // Cancelling first makes a repeated call replace the watch instead of adding a second one.
  listWatch.cancel();
  listWatch = platform::dispatch::spawn(services_.main->executor(), life_, listWatchLoop(std::move(session)));
}

auto WorkspaceWatches::listWatchLoop(std::shared_ptr<SignedInSession> session) -> Async<void> {
  // This session stays fixed for the life of the watch, while a stage watch asks the hook at each
  // attempt. A change of session therefore needs a new startListWatch.
  return watchLoop(
      *services_.clock, *services_.main, [session] { return session; },
      [this](const std::string& token) {
        return WorkstationsWatcher::make(services_.clients.baseUrl(std::nullopt), token);
      },
      [this](const WorkstationsSnapshot& snapshot) { hooks_.listed(snapshot); });
}

void WorkspaceWatches::syncStageWatches() {
  auto* cards = hooks_.cards();
  if (!cards) {
    cancelStageWatches();
    return;
  }
  // A set, so cards that share an id share one watch.
  std::set<std::string> wanted;
  for (const auto& c : *cards)
    if (c.status == WorkstationStatus::provisioning) wanted.insert(c.id);
  // The region of the first card with that id.
  auto region = [cards](const std::string& id) -> std::optional<std::string> {
    for (const auto& c : *cards)
      if (c.id == id) return c.region;
    return std::nullopt;
  };
  for (auto it = stageWatches.begin(); it != stageWatches.end();) {
    if (wanted.contains(it->first)) {
      ++it;
      continue;
    }
    it->second.cancel();
    // erase returns the next entry, so the iterator is advanced by hand only for watches that
    // stay.
    it = stageWatches.erase(it);
  }
  for (const auto& id : wanted) {
    // A watch already running keeps its connection and its back-off across syncs, and also the
    // region it was started with.
    if (stageWatches.contains(id)) continue;
    stageWatches[id] =
        platform::dispatch::spawn(services_.main->executor(), life_, stageWatchLoop(id, region(id)));
  }
}

void WorkspaceWatches::cancelStageWatches() {
  for (auto& [id, task] : stageWatches) task.cancel();
  stageWatches.clear();
}

auto WorkspaceWatches::stageWatchLoop(std::string id, std::optional<std::string> region) -> Async<void> {
  std::optional<std::string_view> regionView;
  // The view borrows from the parameter and ends with this call, so the base URL is worked out now
  // and not inside the connect callback.
  if (region) regionView = *region;
  return watchLoop(
      *services_.clock, *services_.main, hooks_.session,
      [id, baseUrl = services_.clients.baseUrl(regionView)](const std::string& token) {
        return WorkstationWatcher::make(baseUrl, id, token);
      },
      [this, id](const WatchSnapshot& snapshot) {
        // A message without a runtime leaves the shown stage alone, while a runtime without a
        // stage passes none on.
        if (snapshot.runtime) hooks_.staged(id, snapshot.runtime->stage);
      });
}

}  // namespace quarro::app
