/*
 * Draws one workspace's machines as a column: messages first, then one main block. On each redraw
 * body() takes the slice and the published error, unpaid and limit maps from the model, so nothing
 * has to be kept in step here. The main block comes from an ordered chain of conditions: loading,
 * waiting for a card, the grid of cards, no saved environment, and finally nothing attached.
 * unfinishedJobs() and runningJob() reduce the slice's jobs to the figures a card needs. If the
 * page supplied a binding, the attach flow is added as a sheet over the whole column.
 */
#include "machines/MachinesSection.hpp"

#include "billing/WebBilling.hpp"
#include "credit/CreditStrip.hpp"
#include "design/OpenUrlAction.hpp"
#include "design/Palette.hpp"
#include "design/PillButton.hpp"
#include "design/TypeScale.hpp"
#include "machines/AttachMachineFlow.hpp"
#include "machines/MachineLimitNote.hpp"
#include "models/TextTrim.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "workspaces/WorkspaceUnpaidNote.hpp"

namespace quarro::app {

using namespace platform::ui;

// Counts by exclusion, so a status this code doesn't know is treated as unfinished. Jobs that are
// "queued", "running" and "failed" on the machine give 2.
std::int64_t MachinesSection::unfinishedJobs(const std::vector<Job>& jobs, const std::string& machineId) {
  return std::ranges::count_if(jobs, [&](const Job& j) {
    return j.machineId == machineId && j.status != "succeeded" && j.status != "failed" &&
           j.status != "canceled";
  });
}

// The comparison is strict, so among equals the first in the list wins: running times of 40, 90
// and 90 seconds give the first job with 90. Without a running job the result is empty.
std::optional<Job> MachinesSection::runningJob(const std::vector<Job>& jobs, const std::string& machineId) {
  std::optional<Job> best;
  for (auto& j : jobs)
    if (j.machineId == machineId && j.status == "running" &&
        (!best || j.runningSeconds > best->runningSeconds))
      best = j;
  return best;
}

namespace {

// The width is filled before the overlay is added, so the dashed outline spans the section and not
// just the text.
View placeholder(View content, EdgeInsets padding, const Palette& p) {
  return content.padding(padding).fillWidth().overlay(
      RoundedRectangle(RadiusScale::card)
          .strokeBorder(p.base300, StrokeStyle{.lineWidth = 1, .dash = {5, 4}}));
}

// The width stays flexible while the height follows the text, so a long sentence wraps instead of
// being cut.
View centred(std::string text, const Palette& p) {
  return Text(std::move(text))
      .font(TypeScale::body())
      .foregroundColor(p.muted)
      .multilineTextAlignment(TextAlignment::center)
      .fixedSize(false, true);
}

}  // namespace

View MachinesSection::body() const {
  return EnvironmentReader([s = *this](const Environment& env) {
    auto& p = palette(env);
    auto* model = s.model;
    // One copy serves the whole redraw, so the messages, the cards and the job figures describe
    // the same moment.
    const auto slice = model->workspace(s.workspaceId);
    std::vector<View> children;
    // The error is added above the main block and doesn't replace it: a failed read keeps the
    // machines read before, and their cards stay visible below.
    if (auto* error = slice.state.error())
      children.push_back(Text(*error).font(TypeScale::body()).foregroundColor(p.error));
    // The map is copied into a local because the iterator found in it must stay valid while the
    // message is built.
    const auto errors = *model->actionError;
    if (auto e = errors.find(s.workspaceId); e != errors.end()) {
      auto close = Button(
          [model, id = s.workspaceId] {
            // The value is copied, changed and assigned back, because the assignment is what
            // publishes it. The map is read again at the click, so errors added since the redraw
            // survive, and other workspaces keep theirs.
            auto all = *model->actionError;
            all.erase(id);
            model->actionError = std::move(all);
          },
          Image("xmark").font(TypeScale::caption()).foregroundColor(p.muted));
      children.push_back(
          HStack(8, VAlign::top,
                 Text(e->second).font(TypeScale::body()).foregroundColor(p.error).fixedSize(false, true),
                 Spacer(), close.accessibilityLabel("Dismiss"))
              .fillWidth(Alignment::leading())
              .padding(EdgeInsets{12, 16, 12, 16})
              .background(p.deletingBg)
              .clipShape(RoundedRectangle(RadiusScale::box)));
    }
    // Kept in a named local because the iterator is used twice: for the note here and, further
    // down, to choose the waiting-for-a-card text.
    const auto unpaid = *model->unpaid;
    auto note = unpaid.find(s.workspaceId);
    if (note != unpaid.end())
      children.push_back(WorkspaceUnpaidNote{note->second, s.workspaceName, s.onAddCard});
    const auto limits = *model->machineLimit;
    if (auto limit = limits.find(s.workspaceId); limit != limits.end())
      children.push_back(MachineLimitNote{limit->second, s.workspaceId});
    // Empty when the model has no balance worth warning about. The link is built now, but opened
    // only if it is https and the environment can open links.
    if (auto credit = model->creditStrip(s.workspaceId)) {
      auto open = env.get<OpenUrlAction>();
      auto url = WebBilling::url(credit->org.id, false, WebBilling::siteRoot());
      children.push_back(CreditStripNote{credit->strip, credit->org.name, [open, url] {
                                           if (open && url.starts_with("https://")) open(url);
                                         }});
    }

    if (slice.state.isNotLoaded()) {
      children.push_back(placeholder(
          HStack(8, VAlign::center, ProgressView().controlSize(ControlSize::small).tint(p.primary),
                 Text("Loading machines…")
                     .font(TypeScale::bodyLarge(FontWeight::medium))
                     .foregroundColor(p.muted)),
          EdgeInsets{24, 24, 24, 24}, p));
    } else if (slice.machines.empty() && (s.awaitingCard || note != unpaid.end())) {
      // A missing name and one made of blanks both become "this workspace", so the sentence below
      // has no gap in it.
      std::string name = trimWhitespaceAndNewlines(s.workspaceName.value_or(""));
      if (name.empty()) name = "this workspace";
      children.push_back(placeholder(
          VStack(6, HAlign::center,
                 Text("No machines yet")
                     .font(TypeScale::heading(FontWeight::semibold))
                     .foregroundColor(p.content),
                 centred("Machines start once " + name + " has a card. You pay nothing until one runs.", p)),
          EdgeInsets{36, 24, 36, 24}, p));
    } else if (!slice.machines.empty()) {
      std::vector<View> cards;
      for (auto& view : slice.machines) {
        // The job figures are computed here for each card, by the machine's id, from the slice
        // copied above.
        MachineCardView card{view,
                             s.workspaceId,
                             model,
                             s.catalog,
                             slice.currentEnv,
                             unfinishedJobs(slice.jobs, view.machine.id),
                             runningJob(slice.jobs, view.machine.id),
                             s.onConnect,
                             s.myDeviceId,
                             {},
                             s.main};
        card.tunnels = s.tunnels;
        card.terminal = s.terminal;
        card.refreshToken = s.refreshToken;
        // Set only when the page can open applications, so the card can tell that the action is
        // missing. The view is captured by copy, since the loop's reference is gone by the time of
        // the click.
        if (s.onOpenApp)
          card.onOpenApp = [open = s.onOpenApp, view](const WorkstationApp& app) { open(app, view); };
        // The machine's id gives the card its identity, so its state stays with the machine when
        // the list's order changes.
        cards.push_back(View(card).id(view.machine.id));
      }
      children.push_back(LazyVGrid(GridItem{360, infinity, 16}, std::move(cards), 16));
    } else if (slice.currentEnv == 0) {
      // Version 0 stands for no saved environment. There is nothing to start a machine from yet,
      // so the block leads to the setup instead of to attaching.
      children.push_back(placeholder(
          VStack(
              6, HAlign::center,
              Text("No machines yet")
                  .font(TypeScale::heading(FontWeight::semibold))
                  .foregroundColor(p.content),
              centred(
                  "A machine starts from a snapshot of your workspace. Install your apps there and save one "
                  "first.",
                  p),
              View(PillButton{.title = "Set up the workspace",
                              .kind = PillButton::Kind::filled(p.primary),
                              .action = s.onSetUpWorkspace})
                  .fixedSize()
                  .padding(Edges::top, 12)),
          EdgeInsets{40, 24, 40, 24}, p));
    } else {
      // What remains is a workspace with a saved environment and no machines; the page's attach
      // button is the way on, so the block has none.
      children.push_back(placeholder(
          VStack(
              4, HAlign::center,
              Text("No machines attached")
                  .font(TypeScale::bodyLarge(FontWeight::medium))
                  .foregroundColor(p.content),
              centred("Attach one when a job needs a bigger card. Your files and your environment are here "
                      "either way.",
                      p)),
          EdgeInsets{24, 24, 24, 24}, p));
    }
    auto body = VStack(16, HAlign::leading, std::move(children)).fillWidth(Alignment::leading());
    // Without a binding nobody could open the sheet, so the plain column is returned.
    if (!s.attachingExternally) return body;
    auto attaching = *s.attachingExternally;
    return body.sheet(attaching, [s, attaching]() mutable -> View {
      // Built from the slice of the moment the section redraws.
      auto now = s.model->workspace(s.workspaceId);
      return AttachMachineFlow{s.workspaceId,
                               s.catalog,
                               now.currentEnv,
                               now.envList,
                               s.isSizeAvailable,
                               s.model,
                               s.applications,
                               [attaching]() mutable { attaching.set(false); },
                               s.main};
    });
  });
}

}  // namespace quarro::app
