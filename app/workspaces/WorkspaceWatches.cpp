#include "workspaces/WorkspaceWatches.hpp"

#include <set>
#include <string_view>

#include "workspaces/WorkstationWatcher.hpp"
#include "workspaces/WorkstationsWatcher.hpp"

namespace quarro::app {

using namespace std::chrono_literals;

WorkspaceWatches::WorkspaceWatches(Services services, Hooks hooks)
    : services_(std::move(services)), hooks_(std::move(hooks)) {}

WorkspaceWatches::~WorkspaceWatches() {
  life_.end();
  stopWatches();
}

platform::dispatch::Clock::Duration WorkspaceWatches::nextDelay(platform::dispatch::Clock::Duration delay,
                                                                bool delivered) {
  if (delivered) return 2s;
  return std::min<platform::dispatch::Clock::Duration>(delay * 2, 30s);
}

void WorkspaceWatches::stopWatches() {
  listWatch.cancel();
  listWatch = platform::dispatch::Task{};
  cancelStageWatches();
}

void WorkspaceWatches::startListWatch(std::shared_ptr<SignedInSession> session) {
  listWatch.cancel();
  listWatch = platform::dispatch::spawn(services_.main->executor(), life_, listWatchLoop(std::move(session)));
}

auto WorkspaceWatches::listWatchLoop(std::shared_ptr<SignedInSession> session) -> Async<void> {
  platform::dispatch::Clock::Duration delay = 2s;
  auto* clock = services_.clock.get();
  for (;;) {
    bool delivered = false;
    auto token = co_await session->validAccessToken();
    std::optional<WorkstationsWatcher> watcher;
    if (token) watcher = WorkstationsWatcher::make(services_.clients.baseUrl(std::nullopt), *token);
    if (watcher) {
      auto stream = watcher->snapshots(services_.main->executor());
      for (;;) {
        auto snapshot = co_await stream->next();
        if (!snapshot) break;
        delivered = true;
        hooks_.listed(*snapshot);
      }
    }
    delay = nextDelay(delay, delivered);
    co_await clock->sleepFor(delay);
  }
}

void WorkspaceWatches::syncStageWatches() {
  auto* cards = hooks_.cards();
  if (!cards) {
    cancelStageWatches();
    return;
  }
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
    it = stageWatches.erase(it);
  }
  for (const auto& id : wanted) {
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
  platform::dispatch::Clock::Duration delay = 2s;
  auto* clock = services_.clock.get();
  std::optional<std::string_view> regionView;
  if (region) regionView = *region;
  std::string baseUrl = services_.clients.baseUrl(regionView);
  for (;;) {
    bool delivered = false;
    std::optional<std::string> token;
    auto session = hooks_.session();
    if (session) token = co_await session->validAccessToken();
    std::optional<WorkstationWatcher> watcher;
    if (token) watcher = WorkstationWatcher::make(baseUrl, id, *token);
    if (watcher) {
      auto stream = watcher->snapshots(services_.main->executor());
      for (;;) {
        auto snapshot = co_await stream->next();
        if (!snapshot) break;
        delivered = true;
        if (snapshot->runtime) hooks_.staged(id, snapshot->runtime->stage);
      }
    }
    delay = nextDelay(delay, delivered);
    co_await clock->sleepFor(delay);
  }
}

}  // namespace quarro::app
