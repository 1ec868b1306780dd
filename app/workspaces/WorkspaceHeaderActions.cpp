// Which actions the header of a workspace page offers.
#include "workspaces/WorkspaceHeaderActions.hpp"

namespace quarro::app {

// The order of the pushes is the order in which the page lays out the buttons.
std::vector<WorkspaceHeaderAction> WorkspaceHeaderActions::of(
    const WorkstationCardData& card, std::optional<WorkstationsViewModel::Action> busy,
    const std::optional<std::string>& connectingId, bool hasEnvironmentEntry) {
  using K = WorkspaceHeaderAction::Kind;
  using A = WorkstationsViewModel::Action;
  using S = WorkstationStatus;
  std::vector<WorkspaceHeaderAction> out;
  auto status = card.status;
  bool anyBusy = busy.has_value();
  if (status == S::pendingPayment) out.push_back({K::finishPayment});
  // A connection being made anywhere disables Connect, but only the card it is made to shows it as
  // busy.
  if (status == S::running)
    out.push_back({K::connect, connectingId == card.id, anyBusy || connectingId.has_value()});
  // A workspace paused while it is still starting shows the busy Pause entry instead of Starting.
  if (status == S::running || (status == S::provisioning && busy == A::pause))
    out.push_back({K::pause, busy == A::pause, anyBusy});
  else if (status == S::provisioning)
    out.push_back({K::starting});
  if (status == S::paused || status == S::noCapacity) out.push_back({K::resume, busy == A::resume, anyBusy});
  // The page dereferences its save button for this entry, so it must not be offered without one.
  if ((status == S::running || status == S::provisioning || status == S::pendingPayment) &&
      hasEnvironmentEntry)
    out.push_back({K::saveEnvironment});
  out.push_back({K::menu});
  return out;
}

}  // namespace quarro::app
