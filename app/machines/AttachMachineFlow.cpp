/*
 * Builds the attach dialog from the two models and turns its callbacks into tasks on the main
 * executor. Each build gathers the versions, the failure to show and any save under way, then
 * hands them to AttachMachineView as plain values. Both roads clear the old failure first, await
 * the model and close on success or when the machines model holds a refusal note. The machines
 * pointer must be set, since both roads dereference it; the applications pointer may be null, and
 * then the warning and the save road are left out.
 */
#include "machines/AttachMachineFlow.hpp"

#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/Task.hpp"

#include "apps/ApplicationsViewModel.hpp"
#include "apps/AppsCopy.hpp"
#include "machines/MachinesViewModel.hpp"
#include "quarro/platform/ui/BuildContext.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;
using platform::dispatch::Async;

// An unloaded workspace, an entry without a view, an unknown answer from missing() and an empty
// list all give no warning, so the dialog then falls back to its plain footer.
std::optional<AttachUnsavedWarning> AttachMachineFlow::warning(const ApplicationsViewModel& applications,
                                                               const std::string& workspaceId,
                                                               std::int64_t version) {
  auto entry = applications.byWorkspace->find(workspaceId);
  if (entry == applications.byWorkspace->end() || !entry->second.view) return std::nullopt;
  auto missing = entry->second.view->missing(version);
  if (!missing || missing->empty()) return std::nullopt;
  const auto& catalog = *applications.catalog;
  // The text builder gets a pointer into the model's catalogue, or null while none is loaded.
  auto text = AppsCopy::attachWarning(*missing, version, catalog ? &*catalog : nullptr);
  return AttachUnsavedWarning{text.title, text.body, applications.workspace(workspaceId).nextVersion()};
}

namespace {

// Copies the map, erases the entry and assigns the whole map back. The early return means that a
// call with nothing to erase assigns nothing.
void eraseAttachError(ApplicationsViewModel* applications, const std::string& workspace) {
  if (!applications || !applications->attachError->contains(workspace)) return;
  auto all = *applications->attachError;
  all.erase(workspace);
  applications->attachError = std::move(all);
}

}  // namespace

View AttachMachineFlow::body() const {
  return Component(
      [f = *this](BuildContext& ctx) -> View {
        auto error = ctx.state(std::optional<std::string>());
        auto executor = f.main->executor();
        auto* machines = f.machines;
        auto* applications = f.applications;
        const std::string id = f.workspaceId;
        auto onClose = f.onClose ? f.onClose : [] {};

        std::vector<EnvVersion> versions = f.versions;
        // The failure of an immediate attach, kept in local state, wins over the one the
        // applications model stores for this workspace.
        std::optional<std::string> shown = error.get();
        std::optional<std::int64_t> saving;
        if (applications) {
          // Versions given by the owner win; the model's list fills in when they are empty.
          if (auto env = applications->workspace(id).env; versions.empty() && env) versions = env->versions;
          auto failed = applications->attachError->find(id);
          if (!shown && failed != applications->attachError->end()) shown = failed->second;
          if (auto it = applications->attachSaving->find(id); it != applications->attachSaving->end())
            saving = it->second;
        }

        auto onAttach = [=](const std::string& name, const CatalogSize& size,
                            std::optional<std::int64_t> version) mutable {
          // The task outlives this call, so [=] copies name and size although they arrive as
          // references. The model pointers stay raw, which is why the task is tied to the lifetime
          // of machines.
          platform::dispatch::spawn(executor, machines->lifetime(), [=]() mutable -> Async<void> {
            error.set(std::nullopt);
            eraseAttachError(applications, id);
            const bool ok = co_await machines->attach(id, name, size.id, version);
            // A refusal note closes the dialog even though the attach failed. Otherwise the
            // model's error is copied into local state, and that must happen before
            // takeActionError below removes it.
            if (ok || machines->hasRefusalNote(id))
              onClose();
            else if (auto it = machines->actionError->find(id); it != machines->actionError->end())
              error.set(it->second);
            else
              error.set(std::nullopt);
            // The sentence shows in the dialog only, not again over the machines.
            (void)machines->takeActionError(id);
          });
        };
        // Dereferences applications, so it is handed to the dialog only under the null check
        // below. It copies no failure into the local state: the dialog can show one through the
        // attachError entry read at each build.
        auto onSaveAndAttach = [=](const std::string& name, const CatalogSize& size) mutable {
          platform::dispatch::spawn(
              executor, applications->lifetime(), machines->lifetime(), [=]() mutable -> Async<void> {
                error.set(std::nullopt);
                const bool ok = co_await applications->saveAndAttach(id, name, size.id, *machines);
                if (ok || machines->hasRefusalNote(id)) onClose();
              });
        };
        auto onCancel = [applications, id, onClose] {
          if (applications) applications->cancelSaveAndAttach(id);
          onClose();
        };
        AttachMachineView dialog{.catalog = f.catalog,
                                 .currentEnv = f.currentEnv,
                                 .pinnedEnv = std::nullopt,
                                 .versions = std::move(versions),
                                 .isSizeAvailable = f.isSizeAvailable,
                                 .error = shown,
                                 .unsaved = {},
                                 .savingVersion = saving,
                                 .onCancel = onCancel,
                                 .onAttach = onAttach,
                                 .onSaveAndAttach = {}};
        // Without the applications model there is nothing to warn about and no save to wait for.
        if (applications) {
          dialog.unsaved = [applications, id](std::int64_t version) {
            return warning(*applications, id, version);
          };
          dialog.onSaveAndAttach = onSaveAndAttach;
        }
        // Drops a failure stored for this workspace before the dialog appeared, so that a fresh
        // dialog does not open with an old sentence.
        return View(dialog).onAppear([applications, id] { eraseAttachError(applications, id); });
      },
      "AttachMachineFlow");
}

}  // namespace quarro::app
