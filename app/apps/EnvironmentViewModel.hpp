// The saved environment versions of the workspaces the user can see, with each workspace's machines (read
// for the workspace on screen): loading them, saving a workspace as a new version, describing a version and
// attaching a machine on one, and reloading every 15 seconds while a version is still being saved. One per
// workspace page; main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/dispatch/Clock.hpp"
#include "quarro/platform/dispatch/Lifetime.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/Task.hpp"
#include "quarro/platform/ui/ObservableObject.hpp"
#include "quarro/platform/ui/Published.hpp"

#include "design/StatusPill.hpp"
#include "models/Catalog.hpp"
#include "models/EnvVersion.hpp"
#include "models/LoadState.hpp"
#include "models/MachineView.hpp"
#include "models/ServiceRef.hpp"
#include "orchestrator/OrchestratorClient.hpp"
#include "orchestrator/OrchestratorClients.hpp"
#include "orchestrator/RegionRegistry.hpp"
#include "orchestrator/SignedInSession.hpp"
#include "orchestrator/UrlSession.hpp"
#include "workspaces/Workstation.hpp"

namespace quarro::app {

class EnvironmentViewModel : public platform::ui::ObservableObject {
 public:
  template <class T = void>
  using Async = platform::dispatch::Async<T>;

  struct Entry {
    std::string id;
    std::string name;
    std::optional<std::string> region;
    WorkstationStatus status = WorkstationStatus::provisioning;
    std::vector<EnvVersion> versions;
    std::int64_t retention = 0;
    std::optional<std::int64_t> current;
    std::vector<MachineView> machines;
    std::int64_t machineLimit = 0;

    std::int64_t nextVersion() const;
    // The first version still being saved, in server order.
    std::optional<EnvVersion> pending() const;
    // Finished versions, highest number first.
    std::vector<EnvVersion> completed() const;
    std::optional<EnvVersion> currentEntry() const;
    std::vector<EnvVersion> earlier() const;
    std::int64_t machinesOnCurrent() const;
  };

  // Loaded with no entries: the account has no workspace.
  using ViewState = LoadState<std::vector<Entry>>;

  struct Services {
    ServiceRef<platform::dispatch::MainExecutor> main = platform::dispatch::MainExecutor::shared();
    ServiceRef<platform::dispatch::Clock> clock = platform::dispatch::Clock::system();
    OrchestratorClients clients;
  };

  static constexpr std::chrono::seconds pollInterval{15};

  EnvironmentViewModel();
  explicit EnvironmentViewModel(Services services);
  ~EnvironmentViewModel() override;

  platform::ui::Published<ViewState> state{*this, ViewState::loading()};
  platform::ui::Published<std::set<std::string>> saving{*this};
  platform::ui::Published<std::map<std::string, std::string>> notice{*this};
  platform::ui::Published<std::map<std::string, std::string>> saveError{*this};
  platform::ui::Published<std::optional<std::string>> attachError{*this};
  platform::ui::Published<bool> describing{*this, false};
  platform::ui::Published<std::optional<std::string>> describeError{*this};

  // The entry of that workspace, else the first one; none unless loaded with entries.
  std::optional<Entry> entry(const std::optional<std::string>& id) const;

  // Reads the workspace list, and the versions and machines of the shown workspace (else the first).
  Async<> load(std::shared_ptr<SignedInSession> auth);
  // The workspace on screen, the one every load reads.
  void show(std::optional<std::string> workspace);
  Async<> promote(Entry entry, std::string description);
  Async<bool> describe(Entry entry, std::int64_t version, std::string description);
  Async<bool> attach(Entry entry, std::string name, std::string sizeId,
                     std::optional<std::int64_t> envVersion);
  void stopPolling();
  // Spawn this model's coroutines with it: a task does not run on once the model is gone.
  const platform::dispatch::Lifetime& lifetime() const { return life_; }
  // The machine-size catalogue from the default region; none on any failure.
  Async<std::optional<Catalog>> sizeCatalog(std::shared_ptr<SignedInSession> auth) const;
  bool isPolling() const { return poll_ && !poll_.isFinished(); }

  // The shown status of a workspace status text from the service.
  static WorkstationStatus statusOf(std::string_view status);

 private:
  // The entry of a listed workspace before its environment and machines are read.
  static Entry listedEntry(const Workstation& workstation);
  Async<Entry> read(Workstation workstation);
  OrchestratorClient client(const std::optional<std::string>& region) const;
  void schedulePoll();

  Services services_;
  std::shared_ptr<SignedInSession> auth_;
  std::optional<std::string> shown_;
  std::string readId_;  // the workspace the applied load read
  platform::dispatch::Task poll_;
  std::uint64_t loadsStarted_ = 0, loadApplied_ = 0;
  platform::dispatch::Lifetime life_;
};

}  // namespace quarro::app
