// The applications of every loaded workspace: the last applications and environment reads, the catalogue,
// install, update, cancel, probe, the setup checklist's visibility, a failed operation's log, re-reading a
// workspace every 3 seconds while its queue is busy or its machine is settling, and saving a workspace
// before attaching a machine on the new version. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/dispatch/Clock.hpp"
#include "quarro/platform/dispatch/Lifetime.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/Task.hpp"
#include "quarro/platform/ui/ObservableObject.hpp"
#include "quarro/platform/ui/Published.hpp"

#include "apps/AppCatalog.hpp"
#include "apps/MachineAttacher.hpp"
#include "apps/WorkspaceApplications.hpp"
#include "auth/Analytics.hpp"
#include "auth/AnalyticsEvent.hpp"
#include "models/EnvList.hpp"
#include "models/LoadState.hpp"
#include "models/ServiceRef.hpp"
#include "orchestrator/ClientError.hpp"
#include "orchestrator/OrchestratorClient.hpp"
#include "orchestrator/OrchestratorClients.hpp"
#include "orchestrator/RegionRegistry.hpp"
#include "orchestrator/SignedInSession.hpp"
#include "orchestrator/UrlSession.hpp"

namespace quarro::app {

class ApplicationsViewModel : public platform::ui::ObservableObject {
 public:
  template <class T = void>
  using Async = platform::dispatch::Async<T>;
  using TimePoint = platform::dispatch::Clock::TimePoint;

  struct Workspace {
    // The workspace answered 501: it cannot run applications (and stays so until it answers otherwise).
    struct Unsupported {
      bool operator==(const Unsupported&) const = default;
    };
    using Failure = std::variant<std::string, Unsupported>;
    // How the last read of its applications went; `view` keeps the last good record through a failed read.
    using Read = LoadState<std::monostate, Failure>;
    Read read;
    std::optional<WorkspaceApplications> view;
    std::optional<EnvList> env;

    // The number the next saved version gets.
    std::int64_t nextVersion() const;
  };

  struct Services {
    ServiceRef<platform::dispatch::MainExecutor> main = platform::dispatch::MainExecutor::shared();
    ServiceRef<platform::dispatch::Clock> clock = platform::dispatch::Clock::system();
    OrchestratorClients clients;
    std::function<void(std::string, AnalyticsEvent::Params)> track = [](std::string name,
                                                                        AnalyticsEvent::Params params) {
      Analytics::shared().track(std::move(name), std::move(params));
    };
  };

  static constexpr std::chrono::seconds pollInterval{3};
  static constexpr std::chrono::seconds settleWindow{180};
  static constexpr std::chrono::seconds probeWait{4};
  static constexpr std::chrono::seconds attachPollInterval{5};
  static constexpr std::chrono::seconds attachDeadline{1200};

  ApplicationsViewModel();
  explicit ApplicationsViewModel(Services services);
  ~ApplicationsViewModel() override;

  platform::ui::Published<std::map<std::string, Workspace>> byWorkspace{*this};
  platform::ui::Published<std::optional<AppCatalog>> catalog{*this};
  platform::ui::Published<std::map<std::string, std::string>> pending{*this};
  platform::ui::Published<std::map<std::string, std::string>> actionError{*this};
  platform::ui::Published<std::map<std::string, std::int64_t>> queueEmptied{*this};
  platform::ui::Published<std::map<std::string, std::int64_t>> attachSaving{*this};
  platform::ui::Published<std::map<std::string, std::string>> attachError{*this};

  Workspace workspace(const std::optional<std::string>& id) const;
  // The service's base address in the region `load` recorded for the workspace (the default one before).
  std::string baseUrl(const std::string& workspace) const;

  Async<> load(std::shared_ptr<SignedInSession> auth, std::string workspace,
               std::optional<std::string> region);
  Async<> noteStatus(bool running, std::string workspace);
  Async<> install(std::string app, std::string verb, std::string workspace);
  Async<> cancel(std::string app, std::string workspace);
  Async<> probe(std::string app, std::string workspace);
  Async<> setSetupHidden(bool hidden, std::string workspace);
  Async<std::optional<AppOperation>> log(std::string app, std::string workspace);
  Async<> refresh(std::string workspace);
  void stop();
  // Spawn this model's coroutines with it: a task does not run on once the model is gone.
  const platform::dispatch::Lifetime& lifetime() const { return life_; }
  // Saves the workspace as a new version, waits for it to complete and attaches a machine on it.
  Async<bool> saveAndAttach(std::string workspace, std::string name, std::string sizeId,
                            MachineAttacher& machines);
  // Stops waiting for the workspace's save-then-attach: it gives up without attaching at its next look.
  void cancelSaveAndAttach(const std::string& workspace);

  // The text shown for a failed request.
  static std::string sentence(const ClientError& error, std::string_view fallback);
  // Whether a workspace has a re-read scheduled.
  bool isPolling(const std::string& workspace) const;

 private:
  Async<> refreshFrom(std::string workspace, std::uint64_t pollId);
  void schedulePoll(const std::string& workspace, std::uint64_t fromPoll = 0);
  bool awaiting(const std::string& workspace) const;
  OrchestratorClient client(const std::string& workspace) const;
  void begin(const std::string& workspace, const std::string& app);
  void finish(const std::string& workspace, const std::string& app);
  void fail(const std::string& workspace, const ClientError& error, std::string_view fallback);
  void track(std::string name, AnalyticsEvent::Params params = {});

  struct Poll {
    std::uint64_t id = 0;
    platform::dispatch::Task task;
  };

  Services services_;
  std::shared_ptr<SignedInSession> auth_;
  std::map<std::string, std::optional<std::string>> regions_;
  std::map<std::string, Poll> polls_;
  std::map<std::string, TimePoint> awaitUntil_;
  std::map<std::string, bool> running_;
  std::map<std::string, bool> hiding_;
  std::map<std::string, std::string> attachWaits_;
  std::uint64_t nextPollId_ = 1;
  std::uint64_t stops_ = 0;
  platform::dispatch::Lifetime life_;
};

}  // namespace quarro::app
