/*
 * Chooses what the workspace area shows and layers the dialogs over it. Each build reads the
 * model's list state, turns it into a spinner, an error, the first-run form or the workspace page,
 * and wraps that in a scrolling view with refresh and a failure alert. One overlay at most is then
 * put over the page, and the spend-cap sheet is attached to the result. Buttons change small
 * pieces of view state or spawn model tasks on the main executor; the views read the outcome back
 * from the model's published fields.
 */
#include "workspaces/WorkspaceScreen.hpp"

#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/Task.hpp"

#include "quarro/platform/foundation/NotificationCenter.hpp"
#include "quarro/platform/ui/NotificationPublisher.hpp"

#include "billing/SpendCapSheet.hpp"
#include "design/PageHeader.hpp"
#include "design/Palette.hpp"
#include "orgs/DimmedOverlay.hpp"
#include "orgs/OrgEndpoints.hpp"
#include "orgs/OrgsViewModel.hpp"
#include "orgs/WhoCanUseDialog.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "workspaces/CreateWorkspaceView.hpp"
#include "workspaces/DeleteWorkspaceView.hpp"
#include "workspaces/ErrorState.hpp"
#include "workspaces/FirstWorkspaceView.hpp"
#include "workspaces/RenameWorkspaceView.hpp"
#include "workspaces/WorkspaceSharing.hpp"

namespace quarro::app {

using namespace platform::ui;
using VS = WorkstationsViewModel::ViewState;

namespace {

// The region and id are taken by value because the coroutine still needs them after its caller's
// closure has returned.
platform::dispatch::Async<OrchestratorClient::Result<WorkspacePeople>> peopleOf(
    OrgsViewModel* orgs, std::optional<std::string> region, std::string id) {
  // Without an organizations model or a session no request is made; the caller gets an
  // unauthorized error through the same result type as a server failure.
  if (!orgs || !orgs->auth) co_return std::unexpected(ClientError(OrchestratorError::unauthorized()));
  auto client = orgs->client(region);
  co_return co_await org_api::workspacePeople(client, id);
}

// The dialog closes on success; a refusal shows in the dialog rather than on the people page.
platform::dispatch::Async<void> save(WorkspaceSharing sharing, OrgsViewModel* orgs, SharingTarget target,
                                     std::vector<std::string> subs) {
  if (co_await orgs->setWorkspacePeople(target.id, target.region, std::move(subs), target.orgId)) {
    sharing.sharing.set(std::nullopt);
  } else {
    // The text has to be copied before the next line clears it; in the other order the dialog
    // would have nothing to show.
    sharing.error.set(orgs->actionError.get());
    orgs->actionError = std::nullopt;
  }
}

}  // namespace

// Returns a copy, so closures can keep the card after the list is replaced. A list that isn't
// loaded, a missing id and an id not in the list all give nullopt.
std::optional<WorkstationCardData> WorkspaceScreen::workspace(const VS& state,
                                                              const std::optional<std::string>& id) {
  auto* cards = state.value();
  if (!cards || !id) return std::nullopt;
  for (const auto& c : *cards)
    if (c.id == *id) return c;
  return std::nullopt;
}

// The card itself is counted, so a result of 1 means it is the last one. With five loaded cards,
// two of them in organization A, a card of A gives 2 and a card without an organization gives 5.
int WorkspaceScreen::orgWorkspaceCount(const VS& state, const WorkstationCardData& card) {
  auto* cards = state.value();
  if (!cards) return 0;
  if (!card.org) return static_cast<int>(cards->size());
  int n = 0;
  for (const auto& c : *cards)
    if (c.org && c.org->id == card.org->id) ++n;
  return n;
}

View WorkspaceScreen::body() const {
  // The builder captures a copy of the whole screen, since it may run after this object is gone.
  return Component(
      [s = *this](BuildContext& ctx) -> View {
        auto& p = palette(ctx.environment());
        // These handles hold what the dialogs keep between builds; the callbacks below capture
        // them by value and write through them.
        auto renaming = ctx.state(false);
        auto renameDraft = ctx.state(std::string());
        auto deleting = ctx.state(false);
        WorkspaceSharing sharing{ctx.state(std::optional<SharingTarget>()),
                                 ctx.state(LoadState<WorkspacePeople>()),
                                 ctx.state(std::optional<std::string>())};
        auto* model = s.model;
        auto executor = s.main->executor();
        const auto& state = model->state.get();
        // Shared by the empty list and the list without the chosen workspace. The form gets an
        // empty close callback because here it is part of the page, with no overlay to dismiss.
        auto firstRun = [&] {
          return std::vector<View>{
              PageHeader{"Workspace", "Your files, your environment, your machines"}.body().fillWidth(
                  Alignment::leading()),
              FirstWorkspaceView{emptyDetail,
                                 CreateWorkspaceView{model, s.orgs, s.org, false,
                                                     s.org && s.org->payerChargeable, [] {}, s.main}}
                  .body()
                  .fill()};
        };
        std::vector<View> content;
        // The loading states are tested first, so the branches below deal only with a list that
        // arrived or failed.
        if (state.isNotLoaded() || state.isLoading()) {
          content.push_back(ProgressView().tint(p.primary).fill());
        } else if (state.value() && state.value()->empty()) {
          content = firstRun();
        } else if (auto* error = state.errorAs<WorkstationsViewModel::Error>()) {
          content.push_back(ErrorState{
              error->text, "Retry",
              [model, executor, auth = s.auth] {
                platform::dispatch::spawn(executor, model->lifetime(), model->load(auth));
              }}.body()
                                .fill());
        } else if (auto* expired = state.errorAs<WorkstationsViewModel::SessionExpired>()) {
          // An expired session offers signing in instead of a retry, and the button does nothing
          // when no signOut callback was given.
          content.push_back(ErrorState{expired->text, "Sign in",
                                       [signOut = s.signOut] {
                                         if (signOut) signOut();
                                       }}
                                .body()
                                .fill());
        } else if (auto card = workspace(state, s.workspaceId)) {
          content.push_back(WorkspacePage{*card, model, s.neighbours, s.section, s.main,
                                          [renaming, renameDraft, name = card->name] {
                                            // The draft is filled before the dialog opens, so the
                                            // field starts with the current name, or empty for a
                                            // workspace without one.
                                            renameDraft.set(name.value_or(""));
                                            renaming.set(true);
                                          },
                                          [deleting] { deleting.set(true); },
                                          [sharing, executor, orgs = s.orgs, card = *card] {
                                            // A workspace outside an organization has no people to
                                            // choose from, and the dereference of card.org below
                                            // depends on this return.
                                            if (!card.org) return;
                                            platform::dispatch::spawn(
                                                executor, WorkspaceSharing::open(
                                                              sharing, SharingTarget::of(card, *card.org),
                                                              [orgs, region = card.region, id = card.id] {
                                                                return peopleOf(orgs, region, id);
                                                              }));
                                          }});
        } else {
          // A loaded list that has cards but not the chosen one ends here, as does a screen opened
          // without a workspace id.
          content = firstRun();
        }
        // The inner frame limits the content to 1040 and keeps it top-leading; the outer one takes
        // the full width and places that column at the top.
        auto stack = VStack(24, HAlign::leading, std::move(content))
                         .maxWidth(1040, Alignment::topLeading())
                         .fillWidth(Alignment::top())
                         .padding(EdgeInsets{32, 32, 40, 32});
        // At least as tall as the window, so the spinner, error and first-run page sit in the visible middle.
        auto scroll = [stack](Size size) {
          return ScrollView(stack.minHeight(size.height, Alignment::top())).scrollIndicators(true);
        };
        // One callback serves both the refresh gesture and the return from checkout, so both
        // reload with the same session.
        auto refresh = [model, executor, auth = s.auth] {
          platform::dispatch::spawn(executor, model->lifetime(), model->load(auth));
        };
        // The alert has no flag of its own: it is shown exactly while actionError holds a text,
        // and dismissing it clears that text. Setting the binding to true changes nothing.
        auto alertShown = Binding<bool>([model] { return model->actionError.get().has_value(); },
                                        [model](bool shown) {
                                          if (!shown) model->actionError = std::nullopt;
                                        });
        // Each return from the web checkout reads the list again.
        static const auto returned = NotificationPublisher::make(
            platform::foundation::NotificationCenter::defaultCenter(), checkoutReturned);
        // The page is built in full before any overlay is chosen, so it stays visible beneath
        // whichever one is open.
        View page = GeometryReader(scroll)
                        .refreshable(refresh)
                        .onReceive(returned, [refresh](const std::any&) { refresh(); })
                        .fill(Alignment::top())
                        .background(p.base100)
                        .alert("Action failed", alertShown, {AlertButton{"OK", ButtonRole::cancel, {}}},
                               model->actionError.get().value_or(""));
        // At most one card over the page: create, then rename, then delete; then the who-can-use dialog.
        auto covered = [&]() -> View {
          // The binding is optional as well as its value: a shell that passes none never gets the
          // create overlay here.
          if (s.showCreate && s.showCreate->get()) {
            auto shown = *s.showCreate;
            return withDimmedOverlay(
                page, true, [shown] { shown.set(false); },
                [model, orgs = s.orgs, org = s.org, shown, main = s.main] {
                  return CreateWorkspaceView{
                      model, orgs, org, true, std::nullopt, [shown] { shown.set(false); }, main}
                      .body()
                      .maxWidth(460);
                });
          }
          // The card is looked up again in the current list. If it has gone, the rename and delete
          // overlays go with it, even while their flags are still true.
          auto card = workspace(state, s.workspaceId);
          if (card && renaming.get())
            return withDimmedOverlay(
                page, true, [renaming] { renaming.set(false); },
                [card, renaming, renameDraft, model, executor] {
                  return RenameWorkspaceView{
                      renameDraft, card->sshHostname, [renaming] { renaming.set(false); },
                      [renaming, renameDraft, model, executor, id = card->id] {
                        // The overlay closes before the request starts, so it doesn't wait for the
                        // answer; the draft is read on the next lines, at the moment of the press.
                        renaming.set(false);
                        platform::dispatch::spawn(executor, model->lifetime(),
                                                  model->rename(id, renameDraft.get()));
                      }}
                      .body()
                      .maxWidth(440);
                });
          if (card && deleting.get()) {
            auto* neighbours = s.neighbours;
            // Counted from the list of this build and handed on as count == 1, which tells the
            // dialog that this is the last workspace of its organization, or of the whole list
            // when it has none.
            int count = orgWorkspaceCount(state, *card);
            return withDimmedOverlay(
                page, true, [deleting] { deleting.set(false); },
                [card, deleting, model, executor, neighbours, count] {
                  return DeleteWorkspaceView{*card,
                                             neighbours->liveMachineNames(card->id),
                                             neighbours->jobCount(card->id),
                                             neighbours->environmentVersions(card->id),
                                             count == 1,
                                             card->org ? std::optional(card->org->name) : std::nullopt,
                                             [deleting] { deleting.set(false); },
                                             [deleting, model, executor, id = card->id] {
                                               deleting.set(false);
                                               platform::dispatch::spawn(executor, model->lifetime(),
                                                                         model->deleteWorkspace(id));
                                             }}
                      .body()
                      .maxWidth(460);
                });
          }
          auto* orgs = s.orgs;
          // The last case also covers the plain page: the dialog depends on sharing.sharing
          // holding a target, and clearing that value is how both cancel and a successful save
          // close it.
          return orgDialog<SharingTarget>(
              page, sharing.sharing, 440, [sharing, orgs, executor](const SharingTarget& target) -> View {
                return WhoCanUseDialog{target.name,
                                       target.orgName,
                                       sharing.people.get(),
                                       orgs && orgs->busy.get(),
                                       sharing.error.get(),
                                       [sharing] { sharing.sharing.set(std::nullopt); },
                                       [sharing, orgs, executor, target](std::vector<std::string> subs) {
                                         if (!orgs) return;
                                         // The target is captured by value because the dialog
                                         // builder only receives it by reference, while the save
                                         // runs later.
                                         platform::dispatch::spawn(
                                             executor, orgs->lifetime(),
                                             save(sharing, orgs, target, std::move(subs)));
                                       }};
              });
        }();
        // The spend-cap prompt is a sheet over everything else.
        auto capSheet = [model, executor,
                         orgId = s.orgId](const WorkstationsViewModel::CapPrompt& prompt) -> View {
          // The prompt's reason belongs to the model and the sheet has its own type, so the two
          // are matched here; a new reason would fall into the reached case until it is added.
          auto reason = prompt.reason == WorkstationsViewModel::CapPrompt::Reason::create
                            ? SpendCapReason{SpendCapReason::Kind::create, {}}
                            : SpendCapReason{SpendCapReason::Kind::reached, {}};
          return SpendCapSheet{prompt.cap,
                               reason,
                               model->savingCap.get(),
                               model->capError.get(),
                               [model] { model->capPrompt = std::nullopt; },
                               [model, executor](std::int64_t cents) {
                                 platform::dispatch::spawn(executor, model->lifetime(),
                                                           model->saveSpendCap(cents));
                               },
                               [model, orgId] {
                                 // The prompt is cleared first, so the sheet is not left standing
                                 // over the billing page.
                                 model->capPrompt = std::nullopt;
                                 model->openBilling(orgId);
                               }};
        };
        // Attached to the covered view and not to page, which puts the sheet above an open overlay
        // too.
        return covered.sheet<WorkstationsViewModel::CapPrompt>(model->capPrompt.binding(), capSheet);
      },
      "WorkspaceScreen");
}

}  // namespace quarro::app
