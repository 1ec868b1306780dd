// The update window: which buttons each state of the updater offers and that they reach their actions;
// the menu command follows whether a check can start. Renders
// build/<preset>/showcase/shell-update-{light,dark}.png to look at.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include <quarro/platform/ui/HeadlessHost.hpp>

#include "shell/UpdateWindow.hpp"
#include "shell/tests/ShellPeerSupport.hpp"

namespace quarro::app {
namespace {

using namespace platform::ui;
using State = AppUpdater::State;

TEST(UpdateWindow, EachStateOffersItsButtons) {
  struct Case {
    State state;
    std::vector<std::string> shown;
    bool closeEnabled;
  };
  const std::vector<std::string> all{"Check Again", "Install", "Installing…", "Close"};
  for (auto& c : std::vector<Case>{{State::checking, {"Close"}, false},
                                   {State::upToDate, {"Check Again", "Close"}, true},
                                   {State::failed, {"Check Again", "Close"}, true},
                                   {State::available, {"Install", "Close"}, true},
                                   {State::downloading, {"Installing…", "Close"}, false},
                                   {State::installed, {"Close"}, true}}) {
    std::vector<std::string> log;
    UpdateWindow window{.state = c.state,
                        .message = "Quarro 0.2.0 is available. You have 0.1.0.",
                        .onCheck = [&] { log.push_back("check"); },
                        .onInstall = [&] { log.push_back("install"); },
                        .onClose = [&] { log.push_back("close"); }};
    HeadlessHost h([&] { return View(window); }, {440, 180});
    EXPECT_TRUE(h->find(Query::text("Quarro 0.2.0 is available. You have 0.1.0.")));
    for (auto& title : all) {
      bool expected = std::ranges::count(c.shown, title) > 0;
      EXPECT_EQ(h->find(Query::text(title)).has_value(), expected) << title << " in state " << int(c.state);
    }
    h->click(Query::text("Close"));
    EXPECT_EQ(log, c.closeEnabled ? std::vector<std::string>{"close"} : std::vector<std::string>{})
        << int(c.state);
    if (c.state == State::available) {
      h->click(Query::text("Install"));
      EXPECT_EQ(log.back(), "install");
    }
    if (c.state == State::failed) {
      h->click(Query::text("Check Again"));
      EXPECT_EQ(log.back(), "check");
    }
  }
}

TEST(UpdateWindow, TheMenuCommandIsEnabledOnlyWhileACheckCanStart) {
  testing_support::SigningKey key;
  testing_support::LoopbackPeer peer;
  quarro::testing::TempDir dir("quarro-update");
  int opened = 0;
  AppUpdater off(std::nullopt, dir.path() / "Quarro", peer.session(), "0.1.0");
  auto offCommand = checkForUpdatesCommand(off, [&] { ++opened; });
  EXPECT_EQ(offCommand.title, "Check for Updates\u2026");
  EXPECT_FALSE(offCommand.enabled());

  std::map<std::string, std::string> variables{
      {UpdateSettings::feedVariable, peer.server.baseUrl() + "/feed.json"},
      {UpdateSettings::publicKeyVariable, key.publicKeyBase64}};
  auto settings = UpdateSettings::fromEnvironment([&](const char* name) -> const char* {
    auto it = variables.find(name);
    return it == variables.end() ? nullptr : it->second.c_str();
  });
  ASSERT_TRUE(settings);
  AppUpdater on(settings, dir.path() / "Quarro", peer.session(), "0.1.0");
  auto onCommand = checkForUpdatesCommand(on, [&] { ++opened; });
  EXPECT_TRUE(onCommand.enabled());
  onCommand.action();
  EXPECT_EQ(opened, 1);
}

TEST(UpdateWindow, Showcase) {
  auto dir = std::filesystem::path(QUARRO_BINARY_DIR) / "showcase";
  std::filesystem::create_directories(dir);
  UpdateWindow window{.state = State::available, .message = "Quarro 0.2.0 is available. You have 0.1.0."};
  for (auto [appearance, name] :
       {std::pair{Appearance::light, "light"}, std::pair{Appearance::dark, "dark"}}) {
    HeadlessHost h([&] { return View(window); }, {440, 160}, appearance);
    ASSERT_TRUE(h->writePng((dir / (std::string("shell-update-") + name + ".png")).string(), 1));
  }
}

}  // namespace
}  // namespace quarro::app
