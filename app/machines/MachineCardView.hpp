// The card of one machine attached to a workspace: name and status pill, specs, the running-cost meter, its
// notes (status, environment, unfinished jobs, a pause or delete still going on), who holds its desktop
// session, and the actions of its state with the delete confirmation. Everything comes from its inputs and
// the machines model; its clock moves every 30 seconds, and a pill counting down to a retry every second.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "quarro/platform/dispatch/Async.hpp"

#include "apps/AppTunnel.hpp"
#include "apps/AppTunnels.hpp"
#include "jobs/Job.hpp"
#include "models/Catalog.hpp"
#include "models/MachineView.hpp"
#include "models/ServiceRef.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

class MachinesViewModel;
class TerminalAccess;

struct MachineCardView {
  MachineView view;
  std::string workspaceId;
  MachinesViewModel* model = nullptr;
  std::optional<Catalog> catalog;
  std::int64_t currentEnv = 0;
  std::int64_t unfinishedJobs = 0;
  std::optional<Job> runningJob;
  std::function<void(const MachineView&)> onConnect;
  std::string myDeviceId;  // this computer's device id
  // Opens one of the machine's web applications when there is no tunnel registry.
  std::function<void(const WorkstationApp&)> onOpenApp;
  ServiceRef<platform::dispatch::MainExecutor> main = platform::dispatch::MainExecutor::shared();
  // The registry whose tunnels of this machine show as strips; none shows none.
  AppTunnels* tunnels = nullptr;
  // This computer's SSH access, asked for before an application opens; without it applications open at once.
  TerminalAccess* terminal = nullptr;
  // The signed-in session's refresh token, handed to the tool when SSH access is set up.
  std::function<platform::dispatch::Async<std::optional<std::string>>()> refreshToken;

  // The catalogue size of the machine: the base size first, then the first listed one with its id.
  std::optional<CatalogSize> size() const;
  // Texts derived from the inputs at `now`.
  std::optional<std::string> statusNote(std::string_view timeZone) const;
  // A running machine whose size has no price here (no size list, or a size it lacks): in place of the meter.
  std::optional<std::string> priceNote() const;
  std::optional<std::string> envNotice() const;
  std::optional<std::string> jobsNote() const;
  // Cents accrued so far, rounded half up, when the machine runs on a known size since a known time.
  std::optional<std::int64_t> accruedCents(std::chrono::system_clock::time_point now) const;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
