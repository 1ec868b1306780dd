// The watches that keep the workspace list current: the list watch of the default region, and one stage
// watch per starting workspace in its own region, each reconnecting with its back-off. A part of the
// workspace list model, which hands it the session, the cards shown and what to do with each message. Main
// thread only; the watches are its own tasks and end with it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/dispatch/Clock.hpp"
#include "quarro/platform/dispatch/Lifetime.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/Task.hpp"

#include "models/ServiceRef.hpp"
#include "orchestrator/OrchestratorClients.hpp"
#include "orchestrator/SignedInSession.hpp"
#include "workspaces/WorkstationCardData.hpp"
#include "workspaces/WorkstationsSnapshot.hpp"

namespace quarro::app {

class WorkspaceWatches {
 public:
  template <class T>
  using Async = platform::dispatch::Async<T>;

  // Where the watches connect and how time passes between their attempts.
  struct Services {
    ServiceRef<platform::dispatch::Clock> clock;
    OrchestratorClients clients;
    ServiceRef<platform::dispatch::MainExecutor> main;
  };
  // What it needs of the list it belongs to.
  struct Hooks {
    // The list's signed-in session, asked at each attempt of a stage watch; none before the first load.
    std::function<std::shared_ptr<SignedInSession>()> session;
    // The cards shown; null while none are. The starting ones are watched.
    std::function<const std::vector<WorkstationCardData>*()> cards;
    // A message of the list watch.
    std::function<void(const WorkstationsSnapshot& snapshot)> listed;
    // The stage a starting workspace's watch reports (none between stages).
    std::function<void(const std::string& id, const std::optional<std::string>& stage)> staged;
  };

  WorkspaceWatches(Services services, Hooks hooks);
  ~WorkspaceWatches();
  WorkspaceWatches(const WorkspaceWatches&) = delete;
  WorkspaceWatches& operator=(const WorkspaceWatches&) = delete;

  platform::dispatch::Task listWatch;
  std::map<std::string, platform::dispatch::Task> stageWatches;

  void startListWatch(std::shared_ptr<SignedInSession> session);
  // Watches each starting workspace of the cards shown, and no other.
  void syncStageWatches();
  void cancelStageWatches();
  // Ends the list watch, then every stage watch (so the list watch cannot start new ones).
  void stopWatches();

  // The wait after an attempt of a watch and the delay that follows: 2 s after one that delivered a message,
  // else twice the delay up to 30 s.
  static platform::dispatch::Clock::Duration nextDelay(platform::dispatch::Clock::Duration delay,
                                                       bool delivered);

 private:
  Async<void> listWatchLoop(std::shared_ptr<SignedInSession> session);
  Async<void> stageWatchLoop(std::string id, std::optional<std::string> region);

  Services services_;
  Hooks hooks_;
  platform::dispatch::Lifetime life_;
};

}  // namespace quarro::app
