/*
 * Serves the workspace page by forwarding its questions to shared models. Counts, names and
 * statuses are looked up by workspace id at the call and not stored here, so a later build reads
 * whatever the machines model holds then. Connecting runs as a task on the main executor with its
 * own shared pointers. The two blocks and the save button are handed raw pointers to some models,
 * which therefore need an owner such as this object for as long as those views use them.
 */
#include "shell/ShellNeighbours.hpp"

#include "quarro/platform/dispatch/Task.hpp"

#include "apps/SaveEnvironmentButton.hpp"
#include "apps/WorkspaceApplicationsBlock.hpp"
#include "apps/WorkspaceEnvironmentBlock.hpp"
#include "machines/AttachMachineFlow.hpp"
#include "machines/AttachMachineView.hpp"

namespace quarro::app {

using platform::dispatch::Async;

ShellNeighbours::ShellNeighbours(Services services)
    : model_(std::move(services.model)),
      machines_(std::move(services.machines)),
      applications_(std::move(services.applications)),
      auth_(std::move(services.auth)),
      coordinator_(std::move(services.coordinator)),
      main_(services.main),
      environment_(std::move(services.environment)) {}

// Statuses of deleted machines are included, unlike in liveMachineNames. With one running and one
// deleted machine this returns two entries and liveMachineNames returns one, so the two lists
// can't be matched by index.
std::vector<std::string> ShellNeighbours::machineStatuses(const std::string& workspaceId) const {
  std::vector<std::string> out;
  for (const auto& view : machines_->workspace(workspaceId).machines) out.push_back(view.machine.status);
  return out;
}

std::vector<std::string> ShellNeighbours::liveMachineNames(const std::string& workspaceId) const {
  std::vector<std::string> out;
  for (const auto& view : machines_->workspace(workspaceId).machines)
    if (view.machine.status != "deleted") out.push_back(view.machine.name);
  return out;
}

int ShellNeighbours::jobCount(const std::string& workspaceId) const {
  return static_cast<int>(machines_->workspace(workspaceId).jobs.size());
}

int ShellNeighbours::environmentVersions(const std::string& workspaceId) const {
  return static_cast<int>(machines_->workspace(workspaceId).envVersions);
}

int ShellNeighbours::machineLimit(const std::string& workspaceId) const {
  return static_cast<int>(machines_->workspace(workspaceId).limit);
}

// A page without a coordinator gives the same answer as an idle one: no id.
std::optional<std::string> ShellNeighbours::connectingId() const {
  return coordinator_ ? coordinator_->connectingId.get() : std::nullopt;
}

// Returns without starting anything while connectingId holds a value, whichever card it names: the
// id isn't compared with card.id, so a connect to one workspace also holds back the others.
void ShellNeighbours::connect(const WorkstationCardData& card) {
  if (!coordinator_ || coordinator_->connectingId.get()) return;
  // The task holds the coordinator and the session, so a page closed meanwhile leaves nothing dangling.
  platform::dispatch::spawn(main_->executor(),
                            [model = model_, coordinator = coordinator_, auth = auth_, id = card.id,
                             region = card.region]() -> Async<void> {
                              // The target has to be complete before the coordinator is called.
                              // `id` and `region` are copies because `card` is a reference that is
                              // only sure to be valid until connect() returns, and the task may
                              // still be running after that.
                              auto target = co_await model->makeTarget(id, region, auth);
                              // Named first: g++ 12 destroys a callable converted inside a co_await
                              // expression twice, and this one holds the session.
                              ConnectCoordinator::TokenProvider token = [auth] {
                                // The session is asked when the coordinator calls this, so no
                                // token string is fixed at the moment of the click.
                                return auth->validAccessToken();
                              };
                              co_await coordinator->connect(std::move(target), std::move(token));
                            });
}

std::optional<platform::ui::View> ShellNeighbours::saveEnvironmentButton(
    const std::string& workspaceId) const {
  auto entry = environment_->entry(workspaceId);
  // The environment model's entry is checked against the id asked for, so an entry of another
  // workspace gives no button instead of one that would save the wrong workspace.
  if (!entry || entry->id != workspaceId) return std::nullopt;
  // This binding and those in the two blocks come from the same `confirmingSave`, so a change
  // through one is seen by the others. The field is mutable so that const methods can bind to it.
  return platform::ui::View(SaveEnvironmentButton{*entry, environment_.get(), confirmingSave.binding()});
}

platform::ui::View ShellNeighbours::applicationsBlock(const WorkstationCardData& card) const {
  // Local copies let the closures below hold the shared pointers themselves; using the members
  // inside them would capture `this` instead.
  auto model = model_;
  auto auth = auth_;
  auto executor = main_->executor();
  return WorkspaceApplicationsBlock{
      auth_, card, applications_.get(), environment_.get(),
      [machines = machines_.get()](const std::string& workspace) {
        return machines->workspace(workspace).currentEnv;
      },
      model_->catalog.get(),
      [model, region = card.region](const std::string& sizeId) {
        // The card's region is fixed here, so the block asks with a size id alone.
        return model->isSizeAvailable(sizeId, region);
      },
      confirmingSave.binding(),
      // The workspace list is read again once the workspace's installs are done.
      [model, auth, executor] { platform::dispatch::spawn(executor, model->lifetime(), model->load(auth)); },
      attachSheets(), main_};
}

platform::ui::View ShellNeighbours::environmentBlock(const std::string& workspaceId) const {
  return WorkspaceEnvironmentBlock{auth_,          workspaceId, environment_.get(), confirmingSave.binding(),
                                   attachSheets(), main_};
}

// Fills both hooks: `flow` builds the dialog that works on the models, `sheet` the plain form fed
// by its caller's values.
AttachMachineSheets ShellNeighbours::attachSheets() const {
  AttachMachineSheets sheets;
  // The closure owns the models it passes on as raw pointers, so keeping the sheets keeps those
  // models.
  sheets.flow = [machines = machines_, applications = applications_,
                 main = main_](const AttachMachineSheets::Flow& flow) -> platform::ui::View {
    return AttachMachineFlow{flow.workspaceId,   flow.catalog,         flow.currentEnv,
                             flow.versions,      flow.isSizeAvailable, machines.get(),
                             applications.get(), flow.onClose,         main};
  };
  sheets.sheet = [](const AttachMachineSheets::Sheet& sheet) -> platform::ui::View {
    AttachMachineView view;
    view.catalog = sheet.catalog;
    view.currentEnv = sheet.currentEnv;
    view.pinnedEnv = sheet.pinnedEnv;
    view.versions = sheet.versions;
    view.error = sheet.error;
    view.onCancel = sheet.onCancel;
    // The view gets a callable handler even when the caller gave none; attaching then does
    // nothing.
    view.onAttach = [attach = sheet.onAttach](const std::string& name, const CatalogSize& size,
                                              std::optional<std::int64_t> version) {
      if (attach) attach(name, size, version);
    };
    return view;
  };
  return sheets;
}

}  // namespace quarro::app
