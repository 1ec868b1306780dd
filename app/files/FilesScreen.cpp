#include "files/FilesScreen.hpp"

#include <cmath>

#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/Task.hpp"

#include "credit/CreditText.hpp"
#include "design/AlertBinding.hpp"
#include "design/Card.hpp"
#include "design/NoWorkspaceNotice.hpp"
#include "design/PageHeader.hpp"
#include "design/Palette.hpp"
#include "design/PillButton.hpp"
#include "design/TypeScale.hpp"
#include "models/Bytes.hpp"
#include "models/Money.hpp"
#include "quarro/platform/ui/BuildContext.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;
using platform::dispatch::Async;

View markdownText(const std::string& source);

namespace {

constexpr const char* dash = "\u2014";
constexpr const char* creditRanOut = "The credit ran out. Add a card and the workspace starts again.";

// Halves away from zero.
std::int64_t wholeCents(double cents) {
  return static_cast<std::int64_t>(std::llround(cents));
}

Async<void> loadCreditIfAsked(FilesCreditModel* credit, std::optional<std::string> id,
                              std::optional<WorkspaceOrgRef> org, std::shared_ptr<SignedInSession> auth) {
  if (!id || !org) co_return;
  co_await credit->loadCredit(*id, *org, auth);
}

}  // namespace

std::vector<StatColumn> FilesScreen::storageColumns(std::optional<std::int64_t> sharedBytes,
                                                    const std::optional<Catalog>& catalog) {
  std::string written = !sharedBytes ? dash : *sharedBytes == 0 ? "Empty" : Bytes::gigabytes(*sharedBytes);
  std::string cost = dash, rate = dash;
  std::optional<std::string> suffix;
  if (catalog && sharedBytes)
    cost = Money::billing(wholeCents(catalog->sharedCentsPerGbMonth * static_cast<double>(*sharedBytes) /
                                     static_cast<double>(1LL << 30)));
  if (catalog) {
    rate = Money::billing(wholeCents(catalog->sharedCentsPerGbMonth));
    suffix = "per GB-month";
  }
  return {StatColumn{.label = "Written", .value = written}, StatColumn{.label = "Cost", .value = cost},
          StatColumn{.label = "Rate", .value = rate, .suffix = suffix}};
}

std::string FilesScreen::stoppedDetail(WorkspaceStopReason reason, bool hasCredit,
                                       const std::optional<WorkspaceOrgRef>& creditOrg) {
  switch (reason) {
    case WorkspaceStopReason::subscription:
      return "The subscription ended.";
    case WorkspaceStopReason::unknown:
      return "The files are there. Resume the workspace to look inside.";
    case WorkspaceStopReason::credit:
      if (hasCredit && creditOrg) return CreditText::stoppedFiles(creditOrg->name);
      return creditRanOut;
  }
  return creditRanOut;
}

View FilesScreen::body() const {
  return Component(
      [s = *this](BuildContext& ctx) -> View {
        auto resumeError = ctx.state(std::optional<std::string>());
        auto& p = palette(ctx.environment());
        auto executor = s.main->executor();
        const WorkstationCardData* workspace = nullptr;
        if (auto* cards = s.model->state->value(); cards && s.workspaceId)
          for (auto& c : *cards)
            if (c.id == *s.workspaceId) {
              workspace = &c;
              break;
            }

        View content;
        std::string taskKey = "|false";
        if (!workspace) {
          content = NoWorkspaceNotice{"No workspace yet",
                                      "~/shared belongs to a workspace: the same files on every machine "
                                      "attached to it. Create one and this is where they live."};
        } else {
          const std::string id = workspace->id;
          taskKey = id + "|" + (workspace->stopReason == WorkspaceStopReason::credit ? "true" : "false");
          std::string title, detail;
          std::optional<View> button;
          auto* model = s.model;
          switch (workspace->status) {
            case WorkstationStatus::running:
              title = "Open it in the file manager";
              detail =
                  "The folder is mounted while the workspace runs. Everything in it is on every machine you "
                  "attach, at the same time.";
              button = PillButton{.title = "Open in file manager",
                                  .systemImage = "folder",
                                  .kind = PillButton::Kind::filled(p.primary),
                                  .action = [reveal = s.reveal, id, executor] {
                                    if (!reveal) return;
                                    platform::dispatch::spawn(executor, [reveal, id] { return reveal(id); });
                                  }};
              break;
            case WorkstationStatus::paused:
            case WorkstationStatus::noCapacity: {
              title = "Your workspace is stopped";
              auto credits = *s.machines->credit;
              auto orgs = *s.machines->creditOrg;
              auto org = orgs.find(id);
              detail = stoppedDetail(workspace->stopReason, credits.contains(id),
                                     org == orgs.end() ? std::nullopt : std::optional(org->second));
              auto busy = model->busyAction->find(id);
              const bool anyBusy = busy != model->busyAction->end();
              button = PillButton{
                  .title = "Resume",
                  .systemImage = "play.fill",
                  .kind = PillButton::Kind::filled(p.primary),
                  .isLoading = anyBusy && busy->second == WorkstationsViewModel::Action::resume,
                  .loadingTitle = "Starting",
                  .disabled = anyBusy,
                  .action = [model, id, resumeError, executor]() mutable {
                    platform::dispatch::spawn(
                        executor, model->lifetime(), [model, id, resumeError]() mutable -> Async<void> {
                          co_await model->perform(WorkstationsViewModel::Action::resume, id);
                          if (auto error = *model->actionError) {
                            model->actionError = std::nullopt;
                            resumeError.set(error);
                          }
                        });
                  }};
              break;
            }
            default:
              title = "The folder appears when the workspace is up";
              detail =
                  "It is mounted in the file manager as soon as the workspace is running. The files are kept "
                  "in "
                  "the meantime.";
              break;
          }
          std::vector<View> access{
              Text(title).font(TypeScale::heading(FontWeight::semibold)).foregroundColor(p.content),
              Text(detail).font(TypeScale::body()).foregroundColor(p.muted).lineLimit(std::nullopt)};
          if (button) access.push_back(button->fixedSize());
          content = VStack(
              24, HAlign::leading,
              View(PageHeader{"Files", "~/shared \u2014 the same bytes on every machine, at once"}),
              View(StatBox{storageColumns(workspace->sharedBytes, *s.model->catalog), false, true}),
              View(Card{
                  .padding = 20,
                  .stroke = p.base300,
                  .strokeWidth = 1,
                  .content = VStack(12, HAlign::leading, std::move(access)).fillWidth(Alignment::leading())}),
              markdownText(
                  "There is no disk size to pick and nothing to resize. You pay for what is written. A "
                  "machine's own disk is separate, and `~/shared` does not count towards it.")
                  .font(TypeScale::subheadline())
                  .foregroundColor(p.muted)
                  .lineLimit(std::nullopt));
        }
        auto* model = s.model;
        auto* credit = s.machines;
        std::optional<std::string> creditId;
        std::optional<WorkspaceOrgRef> creditOrgRef;
        if (workspace && workspace->stopReason == WorkspaceStopReason::credit && workspace->org) {
          creditId = workspace->id;
          creditOrgRef = workspace->org;
        }
        return ScrollView(VStack(24, HAlign::leading, content)
                              .maxWidth(1040, Alignment::topLeading())
                              .padding(EdgeInsets{32, 32, 40, 32})
                              .fillWidth())
            .scrollIndicators(true)
            .background(p.base100)
            .refreshable([auth = s.auth, model, executor] {
              platform::dispatch::spawn(executor, model->lifetime(), model->load(auth));
            })
            .task(
                "files-credit-" + taskKey,
                [credit, creditId, creditOrgRef, auth = s.auth]() {
                  return loadCreditIfAsked(credit, creditId, creditOrgRef, auth);
                },
                TaskPriority::userInitiated)
            .alert("Action failed", alertBinding(resumeError), {AlertButton{"OK", ButtonRole::cancel, {}}},
                   resumeError.get().value_or(""));
      },
      "FilesScreen");
}

}  // namespace quarro::app
