// The page of one workspace and its snapshots page.
#include "workspaces/WorkspacePage.hpp"

#include "quarro/platform/dispatch/Task.hpp"

#include "design/PageHeader.hpp"
#include "design/Palette.hpp"
#include "design/PillButton.hpp"
#include "design/StartingPillButton.hpp"
#include "design/StatBox.hpp"
#include "design/TypeScale.hpp"
#include "models/Bytes.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "workspaces/WorkspaceHeaderActions.hpp"

namespace quarro::app {

using namespace platform::ui;

// Every status except "deleted" counts. Running, deleted and paused with a limit of 5 give "2 of
// 5", and with a limit of 0 just "2". Without a counted machine it says "None", whatever the
// limit.
std::string WorkspacePage::machinesValue(const std::vector<std::string>& statuses, int limit) {
  int n = 0;
  for (const auto& s : statuses)
    if (s != "deleted") ++n;
  if (n == 0) return "None";
  if (limit < 1) return std::to_string(n);
  return std::to_string(n) + " of " + std::to_string(limit);
}

// An unknown size shows a dash, which keeps it apart from a known size of zero. The size is
// unknown when neither the list nor a detail read has supplied it.
std::string WorkspacePage::sharedValue(const std::optional<std::int64_t>& bytes) {
  if (!bytes) return "\u2014";
  if (*bytes == 0) return "Empty";
  return Bytes::gigabytes(*bytes);
}

std::string WorkspacePage::title(const WorkstationCardData& card) {
  return card.name && !card.name->empty() ? *card.name : "Workspace";
}

// A workspace outside any organization has the menu; inside one, only its owner does.
bool WorkspacePage::hasMenu(const WorkstationCardData& card) {
  return !card.org || card.org->role == OrgRole::owner;
}

View WorkspacePage::body() const {
  // The builder holds a copy of the page, so it does not depend on this object staying alive. The
  // model and the neighbours are plain pointers in that copy and must outlive the view.
  return EnvironmentReader([s = *this](const Environment& env) -> View {
    auto& p = palette(env);
    auto* model = s.model;
    auto* neighbours = s.neighbours;
    const auto& card = s.card;
    auto executor = s.main->executor();
    if (s.section == WorkspaceSection::snapshots) {
      View action;
      // A paused workspace, or one without capacity, gets no save button here, and `action` stays
      // an empty view. The header rules leave saving out for the same two statuses.
      if (card.status != WorkstationStatus::paused && card.status != WorkstationStatus::noCapacity)
        if (auto save = neighbours->saveEnvironmentButton(card.id)) action = save->fixedSize();
      return VStack(
          24, HAlign::leading,
          PageHeaderRow{"Snapshots", "Every machine starts from one. Save the workspace to make a new one.",
                        action},
          neighbours->environmentBlock(card.id));
    }

    // Stays empty when no action is under way for this card; an action on another workspace does
    // not disable these buttons.
    std::optional<WorkstationsViewModel::Action> busy;
    if (auto it = model->busyAction.get().find(card.id); it != model->busyAction.get().end())
      busy = it->second;
    // Fetched once, so that the answer given to `of` and the button drawn below agree.
    auto save = neighbours->saveEnvironmentButton(card.id);
    // A press comes after this builder has returned, so the id is captured by value, not through
    // `card`. The task is spawned with the model's lifetime because it works on the model.
    auto perform = [model, executor, id = card.id](WorkstationsViewModel::Action a) {
      platform::dispatch::spawn(executor, model->lifetime(), model->perform(a, id));
    };
    std::vector<View> actions;
    using K = WorkspaceHeaderAction::Kind;
    // `of` decides which buttons appear, in what order and whether they are busy or disabled; the
    // switch only draws them. A new kind needs a case here to become visible.
    for (const auto& a :
         WorkspaceHeaderActions::of(card, busy, neighbours->connectingId(), save.has_value())) {
      switch (a.kind) {
        case K::finishPayment:
          actions.push_back(PillButton{.title = "Finish payment",
                                       .systemImage = "creditcard.fill",
                                       .kind = PillButton::Kind::filled(p.primary),
                                       .action = [model, id = card.id] { model->openCheckout(id); }});
          break;
        case K::connect:
          // Captures the whole card by value, since `connect` takes the card and not just its id.
          actions.push_back(PillButton{.title = "Connect",
                                       .systemImage = "display",
                                       .kind = PillButton::Kind::outline(),
                                       .isLoading = a.busy,
                                       .loadingTitle = "Connecting",
                                       .disabled = a.disabled,
                                       .action = [neighbours, card] { neighbours->connect(card); }});
          break;
        case K::pause:
          actions.push_back(
              PillButton{.title = "Pause",
                         .systemImage = "pause.fill",
                         .kind = PillButton::Kind::outline(),
                         .isLoading = a.busy,
                         .loadingTitle = "Pausing",
                         .disabled = a.disabled,
                         .action = [perform] { perform(WorkstationsViewModel::Action::pause); }});
          break;
        case K::starting:
          // Pressing the button of a starting workspace pauses it. Once pause is the busy action,
          // `of` returns the busy Pause entry in place of this one.
          actions.push_back(
              StartingPillButton{"Starting", [perform] { perform(WorkstationsViewModel::Action::pause); }});
          break;
        case K::resume:
          // Also offered when there was no capacity, so the same button serves as another try.
          actions.push_back(
              PillButton{.title = "Resume",
                         .systemImage = "play.fill",
                         .kind = PillButton::Kind::filled(p.primary),
                         .isLoading = a.busy,
                         .loadingTitle = "Starting",
                         .disabled = a.disabled,
                         .action = [perform] { perform(WorkstationsViewModel::Action::resume); }});
          break;
        case K::saveEnvironment:
          // This entry is present only if `save` holds a button, as `of` was told above; the
          // dereference relies on that.
          actions.push_back(*save);
          break;
        case K::menu:
          // `of` adds the menu entry for every status, so the check of the user's role has to be
          // made here.
          if (hasMenu(card)) {
            auto shape = RoundedRectangle(RadiusScale::button);
            auto label = Image("ellipsis")
                             .font(TypeScale::title4(FontWeight::semibold))
                             .foregroundColor(p.muted)
                             .frame(32, 32)
                             .background(p.base200)
                             .clipShape(shape)
                             .overlay(shape.stroke(p.base300, StrokeStyle{1}));
            std::vector<MenuItem> entries;
            // People needs an organization. A workspace without one lists just Rename and Delete,
            // while an owner in an organization sees all three.
            if (card.org)
              entries.push_back(MenuItem::button("People", s.onPeople, ButtonRole::none, "person.2"));
            entries.push_back(MenuItem::button("Rename", s.onRename, ButtonRole::none, "pencil"));
            entries.push_back(MenuItem::button("Delete", s.onDelete, ButtonRole::destructive, "trash"));
            actions.push_back(Menu(label, std::move(entries)).accessibilityLabel("More").fixedSize());
          }
          break;
      }
    }
    auto header = HStack(
        12, VAlign::top,
        VStack(
            4, HAlign::leading,
            Text(title(card)).font(TypeScale::largeTitle(FontWeight::semibold)).foregroundColor(p.content)),
        Spacer(0), HStack(8, VAlign::center, std::move(actions)).fixedSize());

    // The limit and the statuses are read as the view is built, so the figures are those of this
    // pass.
    auto summary =
        VStack(16, HAlign::leading,
               StatBox{{StatColumn{.label = "Machines",
                                   .value = machinesValue(neighbours->machineStatuses(card.id),
                                                          neighbours->machineLimit(card.id))},
                        StatColumn{.label = "Environment", .value = storageSizeLabel(card.homeUsedGB)},
                        StatColumn{.label = "Shared", .value = sharedValue(card.sharedBytes)}},
                       false,
                       false})
            .padding(20)
            .fillWidth(Alignment::leading())
            .background(p.base200)
            .clipShape(RoundedRectangle(RadiusScale::card));
    return VStack(24, HAlign::leading, header, summary, neighbours->applicationsBlock(card));
  });
}

}  // namespace quarro::app
