// The Jobs tab: the selected workspace's jobs with filter chips and their counts, and the run-a-job sheet for
// one of its running machines. Machines and jobs come from the shared machines model, which polls by itself,
// through JobsSource.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "design/NoWorkspaceNotice.hpp"
#include "jobs/Job.hpp"
#include "jobs/JobsSource.hpp"
#include "models/ServiceRef.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/ui/Binding.hpp"
#include "quarro/platform/ui/View.hpp"
#include "workspaces/WorkspaceListing.hpp"

namespace quarro::app {

struct JobsScreen {
  enum class Filter { all, running, failed, finished };
  static constexpr std::array<Filter, 4> filters{Filter::all, Filter::running, Filter::failed,
                                                 Filter::finished};
  static std::string_view label(Filter filter);
  static std::string_view rawValue(Filter filter);
  static std::optional<Filter> filterFrom(std::string_view raw);
  // Unknown statuses count as running, never as finished.
  static bool matches(Filter filter, const Job& job);
  // The machines whose status is exactly "running", in the given order.
  static std::vector<MachineView> runnable(const std::vector<MachineView>& machines);

  std::shared_ptr<SignedInSession> auth;
  WorkspaceListing* workspaces = nullptr;
  JobsSource* machines = nullptr;  // the machines model, as the shell hands it
  std::optional<std::string> workspaceId;
  ServiceRef<platform::dispatch::MainExecutor> main = platform::dispatch::MainExecutor::shared();

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

// The sheet in which a command is run as a job on one of the running machines.
struct RunJobView {
  std::vector<MachineView> machines;
  platform::ui::Binding<std::string> machineName;
  platform::ui::Binding<std::string> command;
  bool busy = false;
  std::optional<std::string> error;
  std::function<void()> onCancel;
  std::function<void()> onRun;

  // Run is offered only for what the submission would send: a command that is not all blanks or
  // line breaks, a machine, and no submission under way.
  static bool canRun(const std::string& command, const std::string& machineName, bool busy);

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
