// The access strip by the state of the terminal-access set-up: its status line, its icon or spinner, and
// whether it offers "Set up".
#include <gtest/gtest.h>

#include "design/Palette.hpp"
#include "machines/NeedsAccessStrip.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"

namespace quarro::app {
namespace {

using namespace platform::ui;
using Kind = TerminalAccess::Status::Kind;

// Goes through the set-up states with a fresh host for each. Only "working" hides the button and
// shows the spinner; "unavailable" still offers "Set up", and a failure shows its own reason as
// the line.
TEST(NeedsAccessStrip, FollowsTheSetUpState) {
  struct Case {
    const char* name;
    TerminalAccess::Status status;
    std::string line;
    bool setUp;
  };
  const Case cases[] = {
      {"idle", {Kind::idle, {}}, "Quarro can add a key for this computer in one step.", true},
      {"ready", {Kind::ready, {}}, "Quarro can add a key for this computer in one step.", true},
      {"unavailable", {Kind::unavailable, {}}, "This build has no command-line tool.", true},
      {"working", {Kind::working, {}}, "Adding a key for this computer…", false},
      {"failed", TerminalAccess::Status::failed("ssh-keygen failed"), "ssh-keygen failed", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int setUps = 0, closes = 0;
    HeadlessHost host(
        [&] {
          return View(NeedsAccessStrip{c.status, [&] { ++setUps; }, [&] { ++closes; }})
              .modifier(paletteTheme());
        },
        {520, 120});
    host.settle();
    EXPECT_TRUE(host->find(Query::text("Set up SSH access first")));
    EXPECT_TRUE(host->find(Query::text(c.line)));
    // The title also begins with "Set up" and is there in each case, so this relies on the query
    // matching a whole text and not a part of one.
    EXPECT_EQ(host->find(Query::text("Set up")).has_value(), c.setUp);
    EXPECT_EQ(host->find(Query::role("progress")).has_value(), !c.setUp);
    // Clicked only where it is offered; in the working case setUps has to stay 0. Dismiss has to
    // work in each state, once per click.
    if (c.setUp) host->click(Query::text("Set up"));
    host->click(Query::label("Dismiss"));
    EXPECT_EQ(setUps, c.setUp ? 1 : 0);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(host->find(Query::label("Dismiss"))->tooltip, "Dismiss");
  }
}

TEST(NeedsAccessStrip, ALongFailureIsCutAfterTwoLines) {
  const std::string reason(600, 'x');
  HeadlessHost host(
      [&] {
        return View(NeedsAccessStrip{TerminalAccess::Status::failed(reason), [] {}, [] {}})
            .modifier(paletteTheme());
      },
      {520, 400});
  host.settle();
  // Found by its full 600 characters, so the cut is a matter of layout and the text itself stays
  // whole.
  auto line = host->find(Query::text(reason));
  auto title = host->find(Query::text("Set up SSH access first"));
  ASSERT_TRUE(line && title);
  // The title's height serves as the measure of a line. At equal line heights, a title of 20
  // allows 50: two lines (40) pass and three (60) do not.
  EXPECT_LE(line->frame.height, title->frame.height * 2.5);
}

}  // namespace
}  // namespace quarro::app
