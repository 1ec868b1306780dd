// The app-wide model of every listed workspace's machines, jobs and saved environment versions: each
// workspace is read on its region's API base (the one on screen first, the others a few at a time), polled
// again after 4, 20 or 60 seconds by what is in motion while the list holds it and it answers, and re-read
// when its stream-session holds change. It runs the machine and job actions and turns every
// refusal into one note per workspace. Main thread only; its operations are awaited by tasks spawned with
// its lifetime().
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

#include "apps/MachineAttacher.hpp"
#include "credit/CreditStrip.hpp"
#include "credit/PrepaidCredit.hpp"
#include "jobs/Job.hpp"
#include "jobs/JobsSource.hpp"
#include "models/EnvVersion.hpp"
#include "models/LoadState.hpp"
#include "models/MachineLimit.hpp"
#include "models/MachineView.hpp"
#include "models/ServiceRef.hpp"
#include "models/WorkspacePayment.hpp"
#include "orchestrator/OrchestratorClient.hpp"
#include "orchestrator/OrchestratorClients.hpp"
#include "orchestrator/RegionRegistry.hpp"
#include "orchestrator/SignedInSession.hpp"
#include "orchestrator/UrlSession.hpp"
#include "orgs/MachineActivity.hpp"
#include "workspaces/WorkspaceOrgRef.hpp"

namespace quarro::app {

class MachinesViewModel : public platform::ui::ObservableObject,
                          public MachineActivity,
                          public MachineAttacher,
                          public JobsSource {
 public:
  template <class T>
  using Async = platform::dispatch::Async<T>;
  using Duration = platform::dispatch::Clock::Duration;

  // How a workspace's last read went: not read yet, read, or failed with its sentence (what the read before
  // found stays in the slice).
  using ReadState = LoadState<std::monostate>;

  // One workspace's slice as last read.
  struct Workspace {
    std::vector<MachineView> machines;
    std::int64_t limit = 0;
    std::int64_t currentEnv = 0;
    std::vector<Job> jobs;
    std::optional<std::string> envPromotedAt;
    std::int64_t envVersions = 0;
    std::vector<EnvVersion> envList;
    ReadState state;
  };

  enum class Action { pause, resume, remove };

  using WorkspaceRef = JobsSource::WorkspaceRef;
  struct Holds {
    std::string id;
    std::optional<std::string> region;
    std::string holds;
  };

  // Where requests go and what time is. Empty members take the app's own.
  struct Services {
    ServiceRef<platform::dispatch::MainExecutor> main = platform::dispatch::MainExecutor::shared();
    ServiceRef<platform::dispatch::Clock> clock = platform::dispatch::Clock::system();
    OrchestratorClients clients;
  };

  static constexpr const char* readError = "Couldn't read this workspace's machines.";
  static constexpr const char* expiredSentence = "Session expired — please sign in again.";
  static constexpr const char* pausingNote = "it is stopping — that takes a minute";
  static constexpr const char* deletingNote = "it is being deleted — that takes a minute";

  MachinesViewModel();
  explicit MachinesViewModel(Services services);
  ~MachinesViewModel() override;

  // What tasks awaiting the model's asynchronous members are spawned with (JobsSource's too).
  const platform::dispatch::Lifetime& lifetime() const override { return life_; }

  platform::ui::Published<std::map<std::string, Workspace>> byWorkspace{*this};
  platform::ui::Published<std::map<std::string, Action>> busy{*this};
  platform::ui::Published<std::map<std::string, std::string>> pending{*this};
  platform::ui::Published<std::set<std::string>> cancelling{*this};
  platform::ui::Published<bool> submitting{*this, false};
  platform::ui::Published<std::map<std::string, std::string>> actionError{*this};
  platform::ui::Published<std::map<std::string, WorkspacePayment::Note>> unpaid{*this};
  platform::ui::Published<std::map<std::string, MachineLimit::Note>> machineLimit{*this};
  platform::ui::Published<std::set<std::string>> creditRefused{*this};
  platform::ui::Published<std::map<std::string, PrepaidCredit>> credit{*this};

  // The stored slice, or the empty one.
  Workspace workspace(const std::string& id) const;
  // MachineActivity: the machines of the stored slice.
  std::vector<Machine> machines(const std::string& workspaceId) const override;

  // JobsSource: the stored slice's machines and jobs, the action notes and the job actions.
  std::vector<MachineView> machinesOf(const std::string& workspace) const override;
  std::vector<Job> jobsOf(const std::string& workspace) const override;
  platform::ui::Published<std::map<std::string, std::string>>& actionErrors() override { return actionError; }
  bool isSubmitting() const override { return *submitting; }
  const std::set<std::string>& cancellingJobs() const override { return *cancelling; }

  // Reads every given workspace (the one on screen first, then a few side by side), then polls them: the
  // given list replaces the last one, so a workspace it no longer holds leaves the poll.
  Async<void> load(std::shared_ptr<SignedInSession> auth, std::vector<WorkspaceRef> workspaces) override;
  // The workspace on screen: read before the others, and at once when its jobs and versions are not
  // current. Once told, jobs and versions are read of the workspace on screen only; the others' machines
  // go on being read for the switcher's and the People page's counts, and they keep the jobs and versions
  // read while they were shown.
  void show(std::optional<std::string> workspace);
  // Reads of one workspace going on side by side while a load reads the others.
  static constexpr int parallelReads = 4;
  // Ends the poll; the slices and notes stay.
  void stop();

  Async<void> lifecycle(Action action, std::string workspace, std::string machine);
  Async<bool> attach(std::string workspace, std::string name, std::string sizeId,
                     std::optional<std::int64_t> envVersion) override;
  // MachineAttacher: an unpaid, machine-limit or exhausted-credit note the pages show themselves.
  bool hasRefusalNote(const std::string& workspace) const override;
  std::optional<std::string> takeActionError(const std::string& workspace) override;
  Async<bool> submit(std::string workspace, std::string machine, std::string command) override;
  Async<void> cancel(std::string workspace, Job job) override;

  // Reads the organization's prepaid credit for the workspace (owners only), on the default region.
  Async<void> loadCredit(std::string workspace, WorkspaceOrgRef org, std::shared_ptr<SignedInSession> auth);
  // The strip above the workspace's machines when its credit is low or gone, with the organization it names.
  struct CreditNote {
    CreditStrip strip;
    WorkspaceOrgRef org;
  };
  std::optional<CreditNote> creditStrip(const std::string& workspace) const;

  // The holds signatures seen on one API base; a workspace whose holds differ from its last read is read
  // again.
  void noteHolds(const std::vector<Holds>& holds, const std::string& base);

  // API bases watched for holds (every regional base of a loaded workspace but the default one).
  std::vector<std::string> watchedBases() const;

  // What the next poll waits, by what is in motion now.
  Duration pollInterval() const;
  // True while a poll task is waiting or reading.
  bool polling() const;

  static std::string machineKey(std::string_view workspace, std::string_view machine);

 private:
  void forgetDeleted(const std::string& workspace, const std::vector<MachineView>& listed);
  Async<std::optional<Workspace>> read(std::string id, std::optional<std::string> region,
                                       std::shared_ptr<SignedInSession> auth, bool whole);
  // Whether a read of the workspace takes its jobs and versions too.
  bool readsWhole(const std::string& workspace) const;
  Async<void> reread(std::string id, std::optional<std::string> region,
                     std::shared_ptr<SignedInSession> auth);
  Async<void> refresh(std::string id);
  void schedulePoll();
  void syncHoldWatches(std::shared_ptr<SignedInSession> auth);
  Async<void> holdWatch(std::string base, std::shared_ptr<SignedInSession> auth);
  Async<void> pollOnce(Duration interval, std::vector<std::string> ids);
  bool polled(const std::string& workspace) const;
  OrchestratorClient client(const std::string& workspace, std::shared_ptr<SignedInSession> auth) const;
  std::optional<std::string> regionOf(const std::string& workspace) const;
  void report(const ClientError& error, const std::string& workspace, std::string_view doing,
              std::optional<WorkspacePayment::Then> then);
  void clearRefusals(const std::string& workspace);

  Services services_;
  std::shared_ptr<SignedInSession> auth_;
  std::map<std::string, std::optional<std::string>> regions_;
  platform::dispatch::Task poll_;
  std::map<std::string, std::int64_t> readSeq_;
  // The workspaces of the last load, the ones the poll reads.
  std::set<std::string> listed_;
  std::optional<std::string> shown_;
  // Whether show() was ever called: a model nobody tells what is on screen reads every workspace whole.
  bool followsShown_ = false;
  // Workspaces whose jobs and versions were read while on screen, or are being read.
  std::set<std::string> current_;
  // Workspaces whose machine list answered 404 or 403: the service no longer has them or no longer lets
  // this user in, so they leave the poll.
  std::set<std::string> gone_;
  // Workspaces with an attach in flight: a second press is not sent again.
  std::set<std::string> attaching_;
  std::map<std::string, std::string> lastHolds_;
  std::map<std::string, platform::dispatch::Task> holdWatches_;
  std::map<std::string, WorkspaceOrgRef> creditOrg_;
  platform::dispatch::Lifetime life_;
};

}  // namespace quarro::app
