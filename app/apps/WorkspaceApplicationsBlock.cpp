/*
 * Builds the section from a copy of the block and from what the two models hold at the time of
 * each build. The workspace's entry in the environment model and its record in the applications
 * model decide which parts go in the column, and the confirming binding and two local states
 * decide which sheet is up. Taps don't change the rows directly: they spawn coroutines on the main
 * executor, the models change, and the next build reads them. The first load runs in a fixed order
 * in appear(), and later changes of status, version or queue each start a smaller read.
 */
#include "apps/WorkspaceApplicationsBlock.hpp"

#include <utility>
#include <vector>

#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/Task.hpp"

#include "apps/AppLogView.hpp"
#include "apps/AppLogoCache.hpp"
#include "apps/AppsCatalogView.hpp"
#include "apps/AppsCopy.hpp"
#include "apps/ChecklistCard.hpp"
#include "apps/EnvironmentDialogs.hpp"
#include "apps/SaveEnvironmentButton.hpp"
#include "design/Palette.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;
using Entry = EnvironmentViewModel::Entry;
using Async = platform::dispatch::Async<void>;

namespace {

// The steps run one after another: the running flag is noted before the applications are loaded,
// and show() names the workspace before the environment model loads. The arguments are taken by
// value because the coroutine still needs them after its first suspension, when the caller's own
// may be gone.
Async appear(ApplicationsViewModel* apps, EnvironmentViewModel* env, std::shared_ptr<SignedInSession> auth,
             std::string id, std::optional<std::string> region, bool running) {
  co_await apps->noteStatus(running, id);
  co_await apps->load(auth, id, region);
  env->show(id);
  co_await env->load(auth);
}

// The refresh waits for promote to finish, so it reads the applications after the save and not
// during it. The outcome of promote is not looked at here; body() shows a failed save from
// saveError.
Async saveThenRefresh(ApplicationsViewModel* apps, EnvironmentViewModel* env, Entry entry,
                      std::string description, std::string id) {
  co_await env->promote(std::move(entry), std::move(description));
  co_await apps->refresh(id);
}

// When the read gives no operation, the binding is left as it was and no sheet opens. Setting it
// is what presents the log sheet.
Async openLog(ApplicationsViewModel* apps, std::string app, std::string id,
              Binding<std::optional<AppOperation>> shown) {
  auto read = apps->log(app, id);
  auto op = co_await std::move(read);
  if (op) shown.set(std::move(*op));
}

}  // namespace

// The id is compared again after the lookup, so an entry the model gives for another workspace
// counts as none. Callers can then treat an entry as this workspace's own without checking.
std::optional<Entry> WorkspaceApplicationsBlock::entryOf(const EnvironmentViewModel& model,
                                                         const std::string& workspaceId) {
  auto entry = model.entry(workspaceId);
  if (!entry || entry->id != workspaceId) return std::nullopt;
  return entry;
}

View WorkspaceApplicationsBlock::body() const {
  // The builder keeps its own copy of the block, so the block that made the view may be gone by
  // the time it runs. The two models are raw pointers in that copy and must outlive the view.
  return Component(
      [s = *this](BuildContext& ctx) -> View {
        auto& p = palette(ctx.environment());
        auto attaching = ctx.state(false);
        auto logOperation = ctx.state(std::optional<AppOperation>());
        auto* apps = s.applications;
        auto* env = s.environment;
        const std::string id = s.workspace.id;
        const bool running = s.workspace.status == WorkstationStatus::running;
        auto executor = s.main->executor();

        const auto entry = entryOf(*env, id);
        const auto record = apps->workspace(id);
        const bool saving = env->saving->contains(id);
        // The entry's current version comes first, then the one in the applications record, then
        // 0. An entry at 3 with a record at 2 gives 3; an entry without a current version and no
        // record view gives 0, which keeps the unsaved notice away.
        const std::int64_t currentVersion =
            entry && entry->current ? *entry->current : (record.view ? record.view->currentVersion : 0);
        const std::int64_t nextVersion = entry ? entry->nextVersion() : record.nextVersion();
        const auto pending = entry ? entry->pending() : std::nullopt;
        const auto saveBlocked = entry ? SaveEnvironmentButton::blockedReason(*entry) : std::nullopt;
        // A version already pending wins over a save just sent from here. With version 4 pending
        // the result is 4; with nothing pending, a save in flight and 4 as the next version it is
        // 4 as well; with neither it stays empty.
        std::optional<std::int64_t> savingVersion;
        if (pending)
          savingVersion = pending->version;
        else if (saving)
          savingVersion = nextVersion;

        auto confirming = s.confirmingSave;
        auto openSave = [env, id, confirming] {
          // The previous failure is dropped before the sheet opens, so its banner does not stand
          // behind a new attempt. The map is copied, changed and assigned back whole, which keeps
          // the errors of other workspaces.
          if (env->saveError->contains(id)) {
            auto errors = env->saveError.get();
            errors.erase(id);
            env->saveError = std::move(errors);
          }
          confirming.set(true);
        };
        // The flag is not kept here: the build reads it back from the record's setup, so the
        // checklist follows the model.
        auto setHidden = [apps, id, executor](bool hidden) {
          platform::dispatch::spawn(executor, apps->lifetime(), apps->setSetupHidden(hidden, id));
        };

        std::vector<View> column;
        // Pushed before the record is examined, so a failed save shows even where the applications
        // are unsupported or not read yet. A new save in flight hides it.
        if (auto it = env->saveError->find(id); it != env->saveError->end() && !saving)
          column.push_back(Banner{it->second, p.error, p.deletingBg});
        if (record.read.errorAs<ApplicationsViewModel::Workspace::Unsupported>()) {
          // The workspace cannot run applications: nothing more to show.
        } else if (!record.view) {
          // A read error is shown only while there is no view to show. With neither a view nor an
          // error text, nothing is added to the column.
          if (auto* error = record.read.errorAs<std::string>())
            column.push_back(Text(*error).font(TypeScale::body()).foregroundColor(p.muted));
        } else {
          const auto& view = *record.view;
          // Once a machine has started, neither the checklist nor the button that brings it back
          // is shown. Before that, the hidden flag chooses between the two.
          if (!view.setup.hidden && !view.setup.machineStarted)
            column.push_back(ChecklistCard{AppsChecklist(view, currentVersion), nextVersion, savingVersion,
                                           saveBlocked, [setHidden] { setHidden(true); }, openSave,
                                           [attaching] { attaching.set(true); }});
          // Without a catalogue this whole part is left out, the failed action's banner included;
          // the checklist above does not depend on it.
          if (const auto& catalog = apps->catalog.get()) {
            std::vector<View> part;
            std::vector<View> header{
                VStack(4, HAlign::leading,
                       Text("Apps").font(TypeScale::title3(FontWeight::semibold)).foregroundColor(p.content),
                       Text("Add what you work with. Save a snapshot afterwards, and every machine you start "
                            "gets "
                            "them.")
                           .font(TypeScale::callout())
                           .foregroundColor(p.muted)
                           .fixedSize(false, true)),
                Spacer()};
            if (view.setup.hidden && !view.setup.machineStarted)
              header.push_back(ShowSetupButton{[setHidden] { setHidden(false); }});
            part.push_back(HStack(12, VAlign::top, std::move(header)).padding(Edges::top, 8));
            // The notice needs a current version to compare with and no save under way. With one
            // unsaved application, current version 2 and next version 3, its button reads Save as
            // v3.
            if (!view.unsaved.empty() && currentVersion > 0 && !pending && !saving)
              part.push_back(UnsavedNotice{AppsCopy::unsavedNotice(view.unsaved, currentVersion, &*catalog),
                                           "Save as v" + std::to_string(nextVersion), saveBlocked, openSave});
            if (auto it = apps->actionError->find(id); it != apps->actionError->end())
              part.push_back(Banner{it->second, p.error, p.deletingBg});
            // The model's pending map is meant here, not the local pending above, which is the
            // entry's unfinished version.
            std::optional<std::string> busy;
            if (auto it = apps->pending->find(id); it != apps->pending->end()) busy = it->second;
            part.push_back(AppsCatalogView{
                *catalog, view,
                running ? "Your workspace runs an older system image. It can install apps from here after "
                          "its next "
                          "restart."
                        : "Your workspace is not running, so nothing can be installed on it right now.",
                busy,
                [base = apps->baseUrl(id)](const CatalogApp& app) -> std::optional<std::string> {
                  if (!app.logoPath) return std::nullopt;
                  return AppLogoCache::logoUrl(base, *app.logoPath);
                },
                [apps, id, executor, logOperation](AppCardAction action, const CatalogApp& app) {
                  // Install and update go through the same call and differ only in the verb they
                  // pass. The log case is the one that ends in this view's own state, through
                  // logOperation.
                  switch (action) {
                    case AppCardAction::install:
                      platform::dispatch::spawn(executor, apps->lifetime(),
                                                apps->install(app.id, "install", id));
                      break;
                    case AppCardAction::update:
                      platform::dispatch::spawn(executor, apps->lifetime(),
                                                apps->install(app.id, "update", id));
                      break;
                    case AppCardAction::cancel:
                      platform::dispatch::spawn(executor, apps->lifetime(), apps->cancel(app.id, id));
                      break;
                    case AppCardAction::check:
                      platform::dispatch::spawn(executor, apps->lifetime(), apps->probe(app.id, id));
                      break;
                    case AppCardAction::log:
                      platform::dispatch::spawn(executor, openLog(apps, app.id, id, logOperation));
                      break;
                  }
                }});
            column.push_back(VStack(14, HAlign::leading, std::move(part)).fillWidth(Alignment::leading()));
          }
        }

        // The save sheet has something to save only with the workspace's own entry.
        Binding<bool> saveShown([confirming, has = entry.has_value()] { return has && confirming.get(); },
                                [confirming](bool v) { confirming.set(v); });
        auto saveSheet = [apps, env, entry, confirming, executor, id]() -> View {
          // Guards the dereferences below. saveShown already keeps the sheet down without an
          // entry, but the builder holds its own copy of the optional and checks it itself.
          if (!entry) return View();
          return SaveEnvironmentView{
              .nextVersion = entry->nextVersion(),
              .currentVersion = entry->current,
              .busy = env->saving->contains(entry->id),
              .onCancel = [confirming] { confirming.set(false); },
              .onSave =
                  [apps, env, entry, confirming, executor, id](std::string description) {
                    // The sheet closes before the save starts, so progress and failure appear in
                    // the section behind it and not in the sheet.
                    confirming.set(false);
                    platform::dispatch::spawn(executor,
                                              saveThenRefresh(apps, env, *entry, std::move(description), id));
                  }};
        };
        const std::int64_t machinesEnv = s.currentEnv ? s.currentEnv(id) : 0;
        // The attach flow gets the larger of the two versions: a record at 3 and a machines model
        // at 5 give 5, a record at 4 and no callback give 4. The entry's current version takes no
        // part here, though its list of versions is passed on.
        auto attachSheet = [s, apps, entry, attaching, executor, id, machinesEnv,
                            recordVersion = record.view ? record.view->currentVersion : 0]() -> View {
          // The flow is supplied by the owner of the block; when it is not set, the sheet's
          // content is an empty view.
          if (!s.attachSheets.flow) return View();
          return s.attachSheets.flow(AttachMachineSheets::Flow{
              .workspaceId = id,
              .catalog = s.catalog,
              .currentEnv = std::max(recordVersion, machinesEnv),
              .versions = entry ? entry->versions : std::vector<EnvVersion>{},
              .isSizeAvailable = s.isSizeAvailable,
              .onClose = [apps, attaching, executor, id] {
                // Closing re-reads the applications whatever happened in the flow, since the
                // callback carries no result.
                attaching.set(false);
                platform::dispatch::spawn(executor, apps->lifetime(), apps->refresh(id));
              }});
        };
        // The optional operation is both the sheet's content and the sign that it is shown, so
        // clearing it closes the sheet.
        auto logSheet = [apps, logOperation](const AppOperation& op) -> View {
          return AppLogView{op, apps->catalog.get(), [logOperation] { logOperation.set(std::nullopt); }};
        };

        // Only a change of this number matters, not its size: a step from 0, the value for a
        // workspace not in the map, to 1 sets off the reload below.
        std::int64_t emptied = 0;
        if (auto it = apps->queueEmptied->find(id); it != apps->queueEmptied->end()) emptied = it->second;
        auto auth = s.auth;
        auto onEmptied = s.onQueueEmptied;
        return VStack(24, HAlign::leading, std::move(column))
            .fillWidth(Alignment::topLeading())
            .task(
                "applications-" + id,
                [apps, env, auth, id, region = s.workspace.region, running] {
                  return appear(apps, env, auth, id, region, running);
                },
                TaskPriority::userInitiated)
            .onChange<bool>(running,
                            [apps, id, executor](const bool&, const bool& now) {
                              platform::dispatch::spawn(executor, apps->lifetime(),
                                                        apps->noteStatus(now, id));
                            })
            .onChange<std::optional<std::int64_t>>(entry ? entry->current : std::nullopt,
                                                   [apps, id, executor](const auto&, const auto&) {
                                                     // The version change is seen in the environment
                                                     // model, so the applications model has to be asked
                                                     // to read again to catch up with it.
                                                     platform::dispatch::spawn(executor, apps->lifetime(),
                                                                               apps->refresh(id));
                                                   })
            .onChange<std::int64_t>(
                emptied,
                [env, auth, executor, onEmptied](const std::int64_t&, const std::int64_t&) {
                  // The page hears of it before the reload this change starts.
                  if (onEmptied) onEmptied();
                  platform::dispatch::spawn(executor, env->lifetime(), env->load(auth));
                })
            .onDisappear([apps, env] {
              // appear() set both models to work, so both are told to stop when the section goes.
              apps->stop();
              env->stopPolling();
            })
            .sheet(saveShown, saveSheet)
            .sheet(attaching, attachSheet)
            .sheet<AppOperation>(logOperation, logSheet);
      },
      "WorkspaceApplicationsBlock");
}

}  // namespace quarro::app
