/*
 * Draws the jobs page from what the source last read, and feeds the user's choices back through
 * it. The filter, the sheet's visibility, the typed command and the picked machine are component
 * state; the sheet gets the last two as bindings, so both sides see one value. Opening the sheet
 * clears the old error and picks a machine before showing it. A submission closes the sheet only
 * when it succeeds, and a refusal is shown from the source's error map. Pull to refresh reloads
 * the workspaces first, because their ids decide which jobs are loaded.
 */
#include "jobs/JobsScreen.hpp"

#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/Task.hpp"

#include "design/Card.hpp"
#include "design/FlowRow.hpp"
#include "design/PageHeader.hpp"
#include "design/Palette.hpp"
#include "design/PillButton.hpp"
#include "design/PrimaryButton.hpp"
#include "design/SectionTitle.hpp"
#include "design/TypeScale.hpp"
#include "jobs/JobsListView.hpp"
#include "models/TextTrim.hpp"
#include "quarro/platform/ui/BuildContext.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;
using platform::dispatch::Async;

// The return after the switch covers a value outside the enum, which then reads as "All".
std::string_view JobsScreen::label(Filter filter) {
  switch (filter) {
    case Filter::all:
      return "All";
    case Filter::running:
      return "Running";
    case Filter::failed:
      return "Failed";
    case Filter::finished:
      return "Finished";
  }
  return "All";
}

// These strings must stay distinct, since filterFrom finds a filter by comparing against them.
std::string_view JobsScreen::rawValue(Filter filter) {
  switch (filter) {
    case Filter::all:
      return "all";
    case Filter::running:
      return "running";
    case Filter::failed:
      return "failed";
    case Filter::finished:
      return "finished";
  }
  return "all";
}

// Inverts rawValue by trying each filter, so the two cannot drift apart. The comparison is exact:
// "failed" gives Filter::failed, while "Failed" gives nothing.
std::optional<JobsScreen::Filter> JobsScreen::filterFrom(std::string_view raw) {
  for (auto f : filters)
    if (rawValue(f) == raw) return f;
  return std::nullopt;
}

// No job matches two of the three narrower filters, so their chip counts never count a job twice.
bool JobsScreen::matches(Filter filter, const Job& job) {
  auto status = job.statusValue();
  switch (filter) {
    case Filter::all:
      return true;
    case Filter::running:
      // The empty test comes first because dereferencing an empty optional is undefined.
      return !status || *status == JobStatus::queued || *status == JobStatus::running;
    case Filter::failed:
      // Comparing an optional with a value is false when it is empty, so an unknown status needs
      // no test of its own here.
      return status == JobStatus::failed;
    case Filter::finished:
      // A canceled job counts as finished, not as failed.
      return status == JobStatus::succeeded || status == JobStatus::canceled;
  }
  return false;
}

std::vector<MachineView> JobsScreen::runnable(const std::vector<MachineView>& machines) {
  std::vector<MachineView> out;
  for (auto& view : machines)
    if (view.machine.status == "running") out.push_back(view);
  return out;
}

namespace {

// The chosen chip differs in weight, colours and border strength but not in padding. The choice is
// also told to accessibility, which cannot see the colours.
View chip(std::string text, bool chosen, std::function<void()> choose, const Palette& p) {
  auto label = Text(std::move(text))
                   .font(TypeScale::callout(chosen ? FontWeight::semibold : FontWeight::regular))
                   .foregroundColor(chosen ? p.content : p.muted)
                   .padding(EdgeInsets{6, 12, 6, 12})
                   .background(chosen ? p.base200 : Color::clear(), Capsule())
                   .border(chosen ? p.base300 : p.base300.opacity(0.5), 1, Capsule())
                   .contentShape(Capsule());
  return Button(std::move(choose), label).fixedSize().accessibilitySelected(chosen);
}

}  // namespace

View JobsScreen::body() const {
  // The screen is captured by value, so the builder does not depend on this object still existing
  // when it runs. The workspaces and machines pointers are copied as pointers and must outlive the
  // page.
  return Component(
      [s = *this](BuildContext& ctx) -> View {
        auto filter = ctx.state(Filter::all);
        auto running = ctx.state(false);
        auto runCommand = ctx.state(std::string());
        auto runMachine = ctx.state(std::string());
        auto& p = palette(ctx.environment());
        auto executor = s.main->executor();
        auto card = s.workspaces->selected(s.workspaceId);

        View content;
        if (!card) {
          content =
              NoWorkspaceNotice{"No workspace yet",
                                "A job runs on a machine, and a machine is attached to a workspace. Create "
                                "one and this is where its history will be."};
        } else {
          auto* machines = s.machines;
          // The id is copied because the closures below keep it after this build, when the card
          // may have changed.
          const std::string id = card->id;
          auto jobs = machines->jobsOf(id);
          auto runnableNow = runnable(machines->machinesOf(id));
          // The map is copied, changed and assigned back whole, and only when this workspace has
          // an entry, so opening without an old error assigns nothing. Other workspaces keep their
          // errors.
          auto open = [machines, id, runnableNow, running, runMachine]() mutable {
            if (machines->actionErrors()->contains(id)) {
              auto errors = *machines->actionErrors();
              errors.erase(id);
              machines->actionErrors() = std::move(errors);
            }
            // Each opening starts again from the first running machine, so a name left from an
            // earlier opening is not reused. The command is left alone, so text typed before a
            // cancel is still there.
            runMachine.set(runnableNow.empty() ? std::string() : runnableNow.front().machine.name);
            running.set(true);
          };
          // The hint is set only while the button is disabled for want of a running machine.
          std::optional<std::string> help;
          if (runnableNow.empty())
            help = "Attach a machine, or resume a paused one, and a job can run on it.";
          auto header = PageHeaderRow{"Jobs", "Every command that ran, and how it ended",
                                      View(PillButton{.title = "Run a job",
                                                      .systemImage = "play.fill",
                                                      .kind = PillButton::Kind::filled(p.primary),
                                                      .disabled = runnableNow.empty(),
                                                      .help = help,
                                                      .action = open})
                                          .fixedSize()};
          std::vector<View> chips;
          for (auto f : filters) {
            // Counts run over all jobs, not the filtered ones, so they stay put when another chip
            // is chosen. One running, one failed and one canceled job give All 3, Running 1,
            // Failed 1, Finished 1.
            auto count = std::ranges::count_if(jobs, [f](const Job& j) { return matches(f, j); });
            chips.push_back(chip(
                std::string(label(f)) + " " + std::to_string(count), filter.get() == f,
                [filter, f]() mutable { filter.set(f); }, p));
          }
          // Filtering keeps the source's order, which the list then draws unchanged.
          std::vector<Job> shown;
          for (auto& j : jobs)
            if (matches(filter.get(), j)) shown.push_back(j);
          content =
              VStack(20, HAlign::leading, View(header),
                     FlowRow(8, 8)(std::move(chips)).fillWidth(Alignment::leading()),
                     View(JobsListView{std::move(shown), id, machines, s.main}))
                  .sheet(running, [s, machines, id, running, runCommand, runMachine, executor]() -> View {
                    auto onRun = [machines, id, running, runCommand, runMachine, executor]() mutable {
                      // Spawning with the source's lifetime ends the task when the source goes, so
                      // the raw pointer is not used after that.
                      platform::dispatch::spawn(
                          executor, machines->lifetime(),
                          [machines, id, running, runCommand, runMachine]() mutable -> Async<void> {
                            // The previous error goes before the wait, so the sheet does not show
                            // it during the new attempt.
                            if (machines->actionErrors()->contains(id)) {
                              auto errors = *machines->actionErrors();
                              errors.erase(id);
                              machines->actionErrors() = std::move(errors);
                            }
                            const bool ran =
                                co_await machines->submit(id, runMachine.get(), runCommand.get());
                            // When refused, the sheet stays open with the command intact for
                            // another try.
                            if (ran) {
                              running.set(false);
                              runCommand.set("");
                            }
                          });
                    };
                    // The sheet reads errors and machines again on its own build instead of using
                    // the page's earlier copies.
                    auto errors = *machines->actionErrors();
                    auto error = errors.find(id);
                    return View(RunJobView{runnable(machines->machinesOf(id)), runMachine, runCommand,
                                           machines->isSubmitting(),
                                           error == errors.end() ? std::nullopt
                                                                 : std::optional<std::string>(error->second),
                                           [running]() mutable { running.set(false); }, onRun})
                        .minWidth(460);
                  });
        }
        return ScrollView(VStack(24, HAlign::leading, content)
                              .maxWidth(1040)
                              .padding(EdgeInsets{32, 32, 40, 32})
                              .fillWidth())
            .scrollIndicators(true)
            .background(p.base100)
            .refreshable([auth = s.auth, listing = s.workspaces, machines = s.machines, executor] {
              // The task touches both models, so it is tied to both lifetimes.
              platform::dispatch::spawn(
                  executor, listing->lifetime(), machines->lifetime(),
                  [auth, listing, machines]() -> Async<void> {
                    // This must finish before the cards are read, or the jobs would be loaded for
                    // the old list of workspaces.
                    co_await listing->reload(auth);
                    std::vector<JobsSource::WorkspaceRef> loaded;
                    // With no loaded cards the list is empty, and load is still called with it.
                    for (auto& c : listing->loadedCards().value_or(std::vector<WorkspaceListing::Card>{}))
                      loaded.push_back({c.id, c.region});
                    co_await machines->load(auth, std::move(loaded));
                  });
            });
      },
      "JobsScreen");
}

// Trimming serves this test alone: a command of two spaces and a line break is refused, while the
// page submits an accepted command exactly as typed.
bool RunJobView::canRun(const std::string& command, const std::string& machineName, bool busy) {
  return !busy && !trimWhitespaceAndNewlines(command).empty() && !machineName.empty();
}

// Keeps no state of its own: edits go through the bindings, and the page supplies the machines,
// busy flag, error and actions.
View RunJobView::body() const {
  return EnvironmentReader([v = *this](const Environment& env) {
    auto& p = palette(env);
    std::vector<PickerOption> options;
    // The name is both the option's value and its label, so the binding holds what submit receives
    // as the machine.
    for (auto& m : v.machines) options.push_back({m.machine.name, m.machine.name});
    const bool enabled = RunJobView::canRun(v.command.get(), v.machineName.get(), v.busy);
    std::vector<View> parts;
    parts.push_back(SectionTitle{"Run a job",
                                 "It runs on the machine you pick, and keeps running when you close this.",
                                 p.content, 20});
    parts.push_back(HStack(
        12, VAlign::center,
        Text("Machine").font(TypeScale::bodyLarge(FontWeight::medium)).foregroundColor(p.content), Spacer(),
        Picker("", v.machineName, std::move(options))
            .accessibilityLabel("Machine")
            .width(200, Alignment::trailing())));
    parts.push_back(
        VStack(6, HAlign::leading,
               Text("Command").font(TypeScale::bodyLarge(FontWeight::medium)).foregroundColor(p.content),
               TextField("python train.py", v.command)
                   .font(TypeScale::body().monospaced())
                   .padding(EdgeInsets{10, 12, 10, 12})
                   .background(p.base100)
                   .clipShape(RoundedRectangle(RadiusScale::button))
                   .border(p.base300, 1, RoundedRectangle(RadiusScale::button)),
               Text("It runs in your home directory, with your environment. We email you when it ends.")
                   .font(TypeScale::subheadline())
                   .foregroundColor(p.subtle)));
    if (v.error)
      parts.push_back(
          Text(*v.error).font(TypeScale::callout()).foregroundColor(p.error).fixedSize(false, true));
    // Cancel stays available while busy. It only hides the sheet; the submission already started
    // goes on, and clears the command if it succeeds.
    parts.push_back(
        HStack(10, VAlign::center, Spacer(),
               View(PillButton{.title = "Cancel", .kind = PillButton::Kind::outline(), .action = v.onCancel}),
               View(PrimaryButton{.title = v.busy ? "Starting…" : "Run",
                                  .color = p.primary,
                                  .foreground = p.primaryContent,
                                  .disabled = !enabled,
                                  .fillsWidth = true,
                                  .action = v.onRun})
                   .fixedSize()));
    // The exit command runs the same action as the Cancel button.
    return View(Card{24, p.base300, 1, VStack(16, HAlign::leading, std::move(parts))})
        .onExitCommand(v.onCancel);
  });
}

}  // namespace quarro::app
