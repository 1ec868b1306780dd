// What the jobs page reads and asks of the model that keeps a workspace's machines and jobs up to date; the
// machines model provides it, and the shell hands it to the page.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/dispatch/Lifetime.hpp"
#include "quarro/platform/ui/Published.hpp"

#include "jobs/Job.hpp"
#include "models/MachineView.hpp"
#include "orchestrator/SignedInSession.hpp"

namespace quarro::app {

class JobsSource {
 public:
  struct WorkspaceRef {
    std::string id;
    std::optional<std::string> region;
  };

  virtual ~JobsSource() = default;

  // What a task awaiting the asynchronous members is spawned with, so it ends when the source goes.
  virtual const platform::dispatch::Lifetime& lifetime() const = 0;

  // The workspace's machines and its jobs, newest first, as last read.
  virtual std::vector<MachineView> machinesOf(const std::string& workspace) const = 0;
  virtual std::vector<Job> jobsOf(const std::string& workspace) const = 0;
  // The last failed action of each workspace, by workspace id; the page clears its workspace's entry.
  virtual platform::ui::Published<std::map<std::string, std::string>>& actionErrors() = 0;
  // True while a job is being submitted.
  virtual bool isSubmitting() const = 0;
  // The ids of the jobs being cancelled.
  virtual const std::set<std::string>& cancellingJobs() const = 0;

  // Runs the command as a job on the machine; false when it was refused.
  virtual platform::dispatch::Async<bool> submit(std::string workspace, std::string machine,
                                                 std::string command) = 0;
  virtual platform::dispatch::Async<void> cancel(std::string workspace, Job job) = 0;
  // Reads the machines and jobs of these workspaces again.
  virtual platform::dispatch::Async<void> load(std::shared_ptr<SignedInSession> auth,
                                               std::vector<WorkspaceRef> workspaces) = 0;
};

}  // namespace quarro::app
