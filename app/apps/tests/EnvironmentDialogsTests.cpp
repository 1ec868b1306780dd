// The save button, the save dialog and the describe dialog on the headless host: titles, enabling and
// tooltips by the entry's state, the texts that follow the current version, and what Save hands back.
#include "apps/EnvironmentDialogs.hpp"

#include <gtest/gtest.h>

#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"

#include "apps/SaveEnvironmentButton.hpp"
#include "design/Palette.hpp"

namespace quarro::app {
namespace {

using namespace platform::ui;
using Entry = EnvironmentViewModel::Entry;

// Builds ws-1 with a completed v4 as the current version. With `pending` an unfinished v5 is
// appended while `current` stays 4, as it does when a snapshot is still being taken.
Entry entryOf(WorkstationStatus status, bool pending) {
  Entry e;
  e.id = "ws-1";
  e.status = status;
  e.versions = {EnvVersion{.version = 4, .completed = true}};
  if (pending) e.versions.push_back(EnvVersion{.version = 5, .completed = false});
  e.current = 4;
  return e;
}

TEST(SaveEnvironmentButton, TitleEnablingAndTooltip) {
  const std::string paused = "The workspace is paused. Resume it to save its environment.";
  const std::string starting = "The workspace is starting. Save its environment once it is up.";
  const std::string taking = "A snapshot is already being taken.";
  struct Case {
    const char* name;
    WorkstationStatus status;
    bool pending, saving;
    std::string title;
    bool enabled;
    std::optional<std::string> tooltip;
  };
  // The number is one past the highest version: v4 is the newest, so an idle button offers v5.
  // With v5 unfinished the title names v5 itself rather than v6. An unfinished version outranks
  // the status, which is why the paused row that has one expects the snapshot tooltip and not the
  // paused one.
  const Case cases[] = {
      {"running", WorkstationStatus::running, false, false, "Save as v5", true, std::nullopt},
      {"unfinished version", WorkstationStatus::running, true, false, "Saving v5\u2026", false, taking},
      {"unfinished while paused", WorkstationStatus::paused, true, false, "Saving v5\u2026", false, taking},
      {"paused", WorkstationStatus::paused, false, false, "Save as v5", false, paused},
      {"waiting for payment", WorkstationStatus::pendingPayment, false, false, "Save as v5", false, starting},
      {"no capacity", WorkstationStatus::noCapacity, false, false, "Save as v5", false, starting},
      {"provisioning", WorkstationStatus::provisioning, false, false, "Save as v5", false, starting},
      {"saving", WorkstationStatus::running, false, true, "Saving", false, std::nullopt},
  };
  for (const auto& c : cases) {
    EnvironmentViewModel model;
    // A save in flight is model state keyed by workspace id, separate from an unfinished version
    // in the entry. That row has no v5 yet, so its title carries no number and it gives no
    // tooltip.
    if (c.saving) model.saving = std::set<std::string>{"ws-1"};
    // Errors are seeded for two workspaces so that the press can be seen to remove one and leave
    // the other.
    model.saveError = std::map<std::string, std::string>{{"ws-1", "old"}, {"ws-2", "other"}};
    bool confirming = false;
    // The builder captures the model, the flag and the case by reference and may run again on each
    // settle. They are declared before the host, so they outlive it.
    HeadlessHost h(
        [&] {
          return View(SaveEnvironmentButton{entryOf(c.status, c.pending), &model,
                                            Binding<bool>::to(confirming)})
              .modifier(paletteTheme());
        },
        {400, 100});
    h.settle();
    auto button = h->find(Query::role("button"));
    // The button is dereferenced below, so a missing one has to end the test here.
    ASSERT_TRUE(button) << c.name;
    EXPECT_TRUE(h->find(Query::text(c.title))) << c.name;
    EXPECT_EQ(button->tooltip, c.tooltip) << c.name;
    // Every row is clicked, the disabled ones too. A refused click must leave both the flag and
    // the old error as they were, so `enabled` serves as the expected value for both.
    h->click(Query::role("button"));
    h.settle();
    EXPECT_EQ(confirming, c.enabled) << c.name;
    // Opening the dialog clears this workspace's old error first, and only this workspace's.
    EXPECT_EQ(model.saveError->contains("ws-1"), !c.enabled) << c.name;
    EXPECT_TRUE(model.saveError->contains("ws-2")) << c.name;
  }
}

TEST(SaveEnvironmentView, TextsFollowTheCurrentVersion) {
  struct Case {
    // Empty means that no version is current, which changes both the captured text and the
    // warning.
    std::optional<std::int64_t> current;
    std::string captured, warning;
  };
  const std::string first =
      "It becomes the current environment when the snapshot finishes, not when you press save. ";
  const Case cases[] = {
      {std::nullopt, "Everything installed in your workspace, and your dotfiles",
       first + "Machines started before then start on the image's own software."},
      {2, "Everything installed since v2, and your dotfiles", first + "Machines started before then get v2."},
  };
  for (const auto& c : cases) {
    std::vector<std::string> saved;
    int cancelled = 0;
    HeadlessHost h(
        [&] {
          // The next version is 3 in both rows, so the button reads "Save as v3" each time and
          // only the texts depend on the current version: 2 gives "since v2", none gives "in your
          // workspace".
          return View(SaveEnvironmentView{.nextVersion = 3,
                                          .currentVersion = c.current,
                                          .onCancel = [&] { ++cancelled; },
                                          .onSave = [&](std::string d) { saved.push_back(std::move(d)); }})
              .modifier(paletteTheme());
        },
        {600, 700});
    h.settle();
    EXPECT_TRUE(h->find(Query::text("Save this as the environment")));
    EXPECT_TRUE(h->find(Query::text(c.captured)));
    EXPECT_TRUE(h->find(Query::text(c.warning)));
    EXPECT_TRUE(h->find(Query::text("~/shared, and anything installed on a machine")));
    // The text goes back exactly as typed; trimming is the request's.
    h->click(Query::label("What changed"));
    h->typeText("  new models ");
    h.settle();
    // The view only calls back and does not close itself, so Save and Cancel can both be pressed
    // on the same host, and each must be heard exactly once.
    h->click(Query::text("Save as v3"));
    h->click(Query::text("Cancel"));
    EXPECT_EQ(saved, std::vector<std::string>{"  new models "});
    EXPECT_EQ(cancelled, 1);
  }
}

TEST(DescribeVersionView, BusyRefusesSaveButNotCancelAndShowsTheError) {
  // Both passes press the same buttons; only the expected result of Save and the visible error
  // differ.
  for (bool busy : {false, true}) {
    std::vector<std::string> saved;
    int cancelled = 0;
    HeadlessHost h(
        [&] {
          // The error is passed only in the pass that is not busy, so the check for "Refused."
          // below expects `!busy`.
          return View(DescribeVersionView{
                          .version = 7,
                          .busy = busy,
                          .error = busy ? std::nullopt : std::optional<std::string>("Refused."),
                          .onCancel = [&] { ++cancelled; },
                          .onSave = [&](std::string d) { saved.push_back(std::move(d)); },
                          .text = "with CUDA"})
              .modifier(paletteTheme());
        },
        {600, 500});
    h.settle();
    EXPECT_TRUE(h->find(Query::text("Describe v7")));
    EXPECT_EQ(h->find(Query::label("What changed"))->text, "with CUDA");
    EXPECT_EQ(h->find(Query::text("Refused.")).has_value(), !busy);
    // Empty is a valid answer: no description.
    h->click(Query::label("What changed"));
    // "with CUDA" is nine characters long, so nine backspaces leave the field empty. A longer
    // starting text needs a higher count here.
    for (int i = 0; i < 9; ++i) h->pressKey(Key::backspace);
    h.settle();
    h->click(Query::text("Save"));
    h->click(Query::text("Cancel"));
    // When idle, Save hands back one empty string, which differs from not being called at all.
    // When busy the list stays empty, while Cancel is still counted once.
    EXPECT_EQ(saved, busy ? std::vector<std::string>{} : std::vector<std::string>{""}) << busy;
    EXPECT_EQ(cancelled, 1) << busy;
  }
}

}  // namespace
}  // namespace quarro::app
