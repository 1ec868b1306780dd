// The update window: which buttons each state of the updater offers, in which order, and that they reach
// their actions; a failure marked as one; the bar while it works; the menu command follows whether a check
// can start. Renders
// build/<preset>/showcase/shell-update-{light,dark}.png to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "quarro/platform/ui/HeadlessHost.hpp"

#include "shell/UpdateWindow.hpp"
#include "shell/tests/ShellPeerSupport.hpp"

namespace quarro::app {
namespace {

using namespace platform::ui;
using State = AppUpdater::State;

TEST(UpdateWindow, EachStateOffersItsButtonsWithTheOneThatMovesOnLast) {
  struct Case {
    State state;
    // Separate from the state, because an update can still be on offer after a failed attempt:
    // `available` appears in the table with and without it.
    bool failure;
    std::vector<std::string> buttons;  // left to right
    bool closeEnabled;
    bool progress;
  };
  // Only the set of titles to look for; the order on screen is measured from their positions.
  const std::vector<std::string> all{"Check again", "Install", "Close"};
  // The last button is the step that leads on: Close when nothing is left to do, Install when an
  // update is there, Check again after a failure. While downloading, Install stays in its place
  // and Close does nothing; Close is also dead while checking. Those two states are the ones with
  // a progress bar.
  for (auto& c : std::vector<Case>{{State::checking, false, {"Close"}, false, true},
                                   {State::upToDate, false, {"Check again", "Close"}, true, false},
                                   {State::failed, true, {"Close", "Check again"}, true, false},
                                   {State::available, false, {"Close", "Install"}, true, false},
                                   {State::available, true, {"Close", "Install"}, true, false},
                                   {State::downloading, false, {"Close", "Install"}, false, true},
                                   {State::installed, false, {"Close"}, true, false}}) {
    const std::string what = "state " + std::to_string(int(c.state)) + (c.failure ? " after a failure" : "");
    // The same message in every state, so any difference in the window comes from the state and
    // the failure flag alone.
    const std::string message = "Quarro 0.2.0 is available. You have 0.1.0.";
    std::vector<std::string> log;
    UpdateWindow window{.state = c.state,
                        .message = message,
                        .failure = c.failure,
                        .onCheck = [&] { log.push_back("check"); },
                        .onInstall = [&] { log.push_back("install"); },
                        .onClose = [&] { log.push_back("close"); }};
    // The host has exactly the window's size, so the position checks below measure the real
    // layout.
    HeadlessHost h([&] { return View(window); }, {UpdateWindow::width, UpdateWindow::height});
    auto text = h->find(Query::text(message));
    ASSERT_TRUE(text) << what;
    // A failure reads as one: its sign and the error colour; anything else is the muted note.
    auto sign = h->find(Query::label("Failed"));
    // Either one is enough for the sign: the flag on an available update, or the failed state
    // itself.
    EXPECT_EQ(sign.has_value(), c.failure || c.state == State::failed) << what;
    if (sign) {
      // Compared with the sign rather than a fixed value, so the theme's error colour can change
      // without touching this test.
      EXPECT_EQ(text->color, sign->color) << what;
    }
    EXPECT_EQ(h->find(Query::role("progress")).has_value(), c.progress) << what;
    // Pairs of left edge and title. Sorting compares the edge first, which gives the order from
    // left to right: after a failure, Close has the smaller x and comes before Check again.
    std::vector<std::pair<double, std::string>> shown;
    for (auto& title : all)
      if (auto node = h->find(Query::text(title))) shown.emplace_back(node->frame.x, title);
    std::ranges::sort(shown);
    std::vector<std::string> order;
    for (auto& [x, title] : shown) order.push_back(title);
    EXPECT_EQ(order, c.buttons) << what;
    // Nothing tells of installing while the download is still under way.
    EXPECT_FALSE(h->find(Query::text("Installing…"))) << what;
    // Everything fits the window, the buttons included.
    for (auto& title : c.buttons)
      EXPECT_LE(h->find(Query::text(title))->frame.maxY(), UpdateWindow::height - 24 + 0.5) << what;
    // Clicked in every state, the disabled ones included, where the log must stay empty. This
    // comes before the other clicks because the whole log is compared, which also shows that Close
    // triggers nothing else.
    h->click(Query::text("Close"));
    EXPECT_EQ(log, c.closeEnabled ? std::vector<std::string>{"close"} : std::vector<std::string>{}) << what;
    // Close is enabled in this state, so the log already holds "close" and back() has an entry to
    // read even if the click on Install were lost.
    if (c.state == State::available) {
      h->click(Query::text("Install"));
      EXPECT_EQ(log.back(), "install");
    }
    if (c.state == State::failed) {
      h->click(Query::text("Check again"));
      EXPECT_EQ(log.back(), "check");
    }
  }
}

TEST(UpdateWindow, AFailureOfThreeLinesLeavesTheButtonsInTheWindow) {
  // The callbacks are left unset, since this test only measures the layout and clicks nothing.
  UpdateWindow window{.state = State::failed,
                      .message =
                          "The update could not be installed: the program's folder is not writable by "
                          "this user, so the new version was kept out. Nothing was changed.",
                      .failure = true};
  HeadlessHost h([&] { return View(window); }, {UpdateWindow::width, UpdateWindow::height});
  auto message = h->find(Query::text(window.message));
  auto check = h->find(Query::text("Check again"));
  ASSERT_TRUE(message && check);
  // More than one line of text has to fit in this height; without wrapping, the two checks that
  // follow would prove little.
  EXPECT_GT(message->frame.height, 30);  // it wraps
  EXPECT_LE(message->frame.maxY(), check->frame.y);
  EXPECT_LE(check->frame.maxY(), UpdateWindow::height);
}

TEST(UpdateWindow, TheMenuCommandIsEnabledOnlyWhileACheckCanStart) {
  testing_support::SigningKey key;
  testing_support::LoopbackPeer peer;
  quarro::testing::TempDir dir("quarro-update");
  int opened = 0;
  // No settings means no feed to ask: the command still exists with its title but is disabled.
  AppUpdater off(std::nullopt, dir.path() / "Quarro", peer.session(), "0.1.0");
  auto offCommand = checkForUpdatesCommand(off, [&] { ++opened; });
  EXPECT_EQ(offCommand.title, "Check for Updates\u2026");
  EXPECT_FALSE(offCommand.enabled());

  // Both the feed's address and the public key are given, and from them the settings are made.
  std::map<std::string, std::string> variables{
      {UpdateSettings::feedVariable, peer.server.baseUrl() + "/feed.json"},
      {UpdateSettings::publicKeyVariable, key.publicKeyBase64}};
  // Stands in for getenv, with null for a name that is not set. The pointers lead into
  // `variables`, so the map must stay unchanged while they are in use.
  auto settings = UpdateSettings::fromEnvironment([&](const char* name) -> const char* {
    auto it = variables.find(name);
    return it == variables.end() ? nullptr : it->second.c_str();
  });
  ASSERT_TRUE(settings);
  AppUpdater on(settings, dir.path() / "Quarro", peer.session(), "0.1.0");
  auto onCommand = checkForUpdatesCommand(on, [&] { ++opened; });
  // The command is enabled as soon as the updater exists, before any check has run.
  EXPECT_TRUE(onCommand.enabled());
  onCommand.action();
  // The counter is shared by both commands, but only the enabled one was run, so it stands at 1.
  EXPECT_EQ(opened, 1);
}

TEST(UpdateWindow, Showcase) {
  auto dir = std::filesystem::path(QUARRO_BINARY_DIR) / "showcase";
  std::filesystem::create_directories(dir);
  // Downloading shows the most at once: the message, the progress bar and a Close button that is
  // disabled.
  UpdateWindow window{.state = State::downloading, .message = "Downloading Quarro 0.2.0…"};
  for (auto [appearance, name] :
       {std::pair{Appearance::light, "light"}, std::pair{Appearance::dark, "dark"}}) {
    // The same window value is drawn twice, so the two pictures differ only in appearance.
    HeadlessHost h([&] { return View(window); }, {UpdateWindow::width, UpdateWindow::height}, appearance);
    ASSERT_TRUE(h->writePng((dir / (std::string("shell-update-") + name + ".png")).string(), 1));
  }
}

}  // namespace
}  // namespace quarro::app
