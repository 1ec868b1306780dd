// The terminal tail in each state of the set-up: what it says, which host names it lists (three at most,
// then how many more), the failure's own words in the error colour, and which button runs which action.
#include <gtest/gtest.h>

#include "design/Palette.hpp"
#include "design/tests/DesignTestSupport.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"
#include "settings/TerminalTail.hpp"

namespace quarro::app {
namespace {

using namespace platform::ui;
using Kind = TerminalAccess::Status::Kind;

// These texts are compared with whole nodes, so a change of wording in the tail has to be made
// here too.
const std::string kSettingUp = "Setting this computer up…";
// The domain at the end is the webDomain each case passes in, not a fixed part of the tail's text.
const std::string kMissing = "This build carries no command-line tool. Download it from quarro.test.";
const std::string kNoKey = "This computer has no key of its own yet. Paste one above, or try again.";
const std::string kKeyOnly = "This computer has a key of its own.";
const std::string kInstall = "mkdir -p ~/.local/bin && ln -sf '/opt/Quarro/quarro' ~/.local/bin/quarro";
// Starts with the same sentence as kKeyOnly. The two can still be told apart because has() wants
// the full text and not a part of it.
const std::string kKeyAndNames = "This computer has a key of its own. Connect to a workspace by its name:";

TEST(TerminalTail, EachStateShowsItsBlock) {
  struct Case {
    const char* name;
    TerminalAccess::Status status;
    std::vector<std::string> hosts;
    std::vector<std::string> shown, hidden;
    bool progress;
  };
  const std::vector<std::string> five = {"a", "b", "c", "d", "e"};
  // Idle looks the same as working, and working lists no names even when five are known. Of five
  // names three are listed and 5 - 3 = 2 are counted in the last line; with exactly three that
  // line is absent and does not read "and 0 more".
  const Case cases[] = {
      {"idle", {}, {}, {kSettingUp}, {"Refresh", "Try again", "Copy"}, true},
      {"working", {Kind::working}, five, {kSettingUp}, {"ssh a", "Refresh"}, true},
      {"unavailable", {Kind::unavailable}, {}, {kMissing}, {kSettingUp, "Refresh", "Try again"}, false},
      {"failed",
       TerminalAccess::Status::failed("the handed-over session was refused: expired"),
       {},
       {kNoKey, "the handed-over session was refused: expired", "Try again"},
       {"Refresh", "Copy"},
       false},
      {"ready without hosts",
       {Kind::ready},
       {},
       {kKeyOnly, "The quarro command", "Copy", "Refresh", kInstall},
       {kKeyAndNames, "Try again"},
       false},
      {"ready with three",
       {Kind::ready},
       {"a", "b", "c"},
       {kKeyAndNames, "ssh a", "ssh b", "ssh c"},
       {kKeyOnly, "and 0 more in ~/.quarro/ssh_config"},
       false},
      {"ready with five",
       {Kind::ready},
       five,
       {kKeyAndNames, "ssh a", "ssh c", "and 2 more in ~/.quarro/ssh_config"},
       {"ssh d", "ssh e"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int copies = 0, refreshes = 0, retries = 0;
    // The callbacks and the view below refer to these locals, so the counters and the tail have to
    // outlive the host, which is declared last.
    TerminalTail tail{.status = c.status,
                      .hosts = c.hosts,
                      .installCommand = kInstall,
                      .webDomain = "quarro.test",
                      .onCopyInstall = [&] { ++copies; },
                      .onRefresh = [&] { ++refreshes; },
                      .onTryAgain = [&] { ++retries; }};
    HeadlessHost h([&] { return View(tail).padding(20).modifier(paletteTheme()); }, Size{900, 800});
    h.settle();
    // Compares the full text of each node, so "ssh a" is not found inside a longer line.
    auto has = [&](const std::string& text) {
      for (const auto& n : h->allNodes())
        if (n.text == text) return true;
      return false;
    };
    for (const auto& text : c.shown) EXPECT_TRUE(has(text)) << text;
    for (const auto& text : c.hidden) EXPECT_FALSE(has(text)) << text;
    EXPECT_EQ(h->find(Query::role("progress")).has_value(), c.progress);
    // The button exists only in this state, so it is clicked only here; the message must also be
    // drawn in the light theme's error colour.
    if (c.status.kind == Kind::failed) {
      EXPECT_EQ(testing::node(h, Query::text(c.status.message)).color, testing::light(testing::pal().error));
      h->click(Query::text("Try again"));
    }
    if (c.status.kind == Kind::ready) {
      h->click(Query::text("Copy"));
      h->click(Query::text("Refresh"));
    }
    // The counters are checked in every state, so a button wired to the wrong action shows up as
    // well: after both clicks in a ready state the counts are one copy, one refresh and no retry.
    EXPECT_EQ(retries, c.status.kind == Kind::failed ? 1 : 0);
    EXPECT_EQ(copies, c.status.kind == Kind::ready ? 1 : 0);
    EXPECT_EQ(refreshes, c.status.kind == Kind::ready ? 1 : 0);
  }
}

// The tail takes the copied state from outside, so both values can be drawn without a click. The
// two labels exclude each other.
TEST(TerminalTail, TheInstallButtonSaysCopiedOnceCopied) {
  for (bool copied : {false, true}) {
    // The actions stay unset, which is enough as long as nothing is clicked.
    TerminalTail tail{.status = {Kind::ready}, .installCommand = "ln", .copiedInstall = copied};
    HeadlessHost h([&] { return View(tail).modifier(paletteTheme()); }, Size{900, 600});
    h.settle();
    EXPECT_EQ(h->find(Query::text("Copied")).has_value(), copied);
    EXPECT_EQ(h->find(Query::text("Copy")).has_value(), !copied);
  }
}

}  // namespace
}  // namespace quarro::app
