// What views reach of their window through the environment: the clipboard and desktop seams, the window's
// controls, its scene phase and the links handed to it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"

namespace quarro::platform::ui {
namespace {

// Each case becomes a button whose action calls one of the services from the environment and
// stores the answer. Clicking them in turn compares the answers, and the records checked at the
// end show that refused requests left nothing behind.
TEST(WindowServices, ViewsUseTheSeamsTheTestRecords) {
  auto folder = std::filesystem::temp_directory_path() / ("quarro-seams-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  auto file = folder / "note.txt";
  { std::ofstream(file) << "x"; }
  struct Case {
    std::string title;
    std::function<bool(const Environment&)> act;
    bool accepted;
  };
  // The opener takes web addresses and existing folders. It turns down file links, the app's own
  // scheme, a plain file and a missing path, each with false.
  std::vector<Case> cases{
      {"copy",
       [](const Environment& env) {
         env.clipboard->setText("ssh quarro");
         return true;
       },
       true},
      {"web", [](const Environment& env) { return env.opener->openURL("https://example.invalid/terms"); },
       true},
      {"file link", [](const Environment& env) { return env.opener->openURL("file:///etc/passwd"); }, false},
      {"own scheme", [](const Environment& env) { return env.opener->openURL("app.quarro://checkout"); },
       false},
      {"folder", [folder](const Environment& env) { return env.opener->showInFileManager(folder); }, true},
      {"file", [file](const Environment& env) { return env.opener->showInFileManager(file); }, false},
      {"missing", [folder](const Environment& env) { return env.opener->showInFileManager(folder / "gone"); },
       false},
  };
  std::map<std::string, bool> answers;
  HeadlessHost h(
      [&] {
        return EnvironmentReader([&](const Environment& env) {
          std::vector<View> buttons;
          // The actions run long after this builder has returned, so env is copied into each one.
          // The case is captured by reference, which works because cases is declared before the
          // host, outlives it and is not changed after the buttons are built.
          for (auto& c : cases)
            buttons.push_back(Button(c.title, [&answers, &c, env] { answers[c.title] = c.act(env); }));
          return VStack(buttons);
        });
      },
      {300, 400});
  for (auto& c : cases) {
    ASSERT_TRUE(h->click(Query::text(c.title))) << c.title;
    EXPECT_EQ(answers[c.title], c.accepted) << c.title;
  }
  // Each record holds exactly one entry although seven buttons were clicked. The folder is
  // recorded in its canonical form, so the expected path is made canonical as well.
  EXPECT_EQ(h.clipboard().writes, (std::vector<std::string>{"ssh quarro"}));
  EXPECT_EQ(h.openedURLs(), (std::vector<std::string>{"https://example.invalid/terms"}));
  EXPECT_EQ(h.opener().shownFolders,
            (std::vector<std::filesystem::path>{std::filesystem::canonical(folder)}));
  std::filesystem::remove_all(folder);
}

TEST(WindowServices, ViewsControlTheirWindow) {
  HeadlessHost h(
      [] {
        return EnvironmentReader([](const Environment& env) {
          // The window handle is copied out so that the button actions can keep it; env is a
          // reference passed to the builder and is not captured.
          auto window = env.window;
          // This action toggles instead of setting a fixed value, so a single click gives true
          // only because the window starts out of full screen.
          return VStack(Button("Full screen", [window] { window->setFullScreen(!window->isFullScreen()); }),
                        Button("Hide cursor", [window] { window->setCursorVisible(false); }),
                        Button("Lock pointer",
                               [window] {
                                 window->setRelativeMouseMode(true);
                                 window->warpMouse({100, 50});
                               }),
                        Button("Minimise", [window] { window->miniaturize(); }));
        });
      },
      {200, 100});
  for (auto title : {"Full screen", "Hide cursor", "Lock pointer", "Minimise"})
    ASSERT_TRUE(h->click(Query::text(title))) << title;
  // The headless window keeps what it was told, so the state left by all four clicks can be read
  // here at once. Its size is the one given to the host.
  auto& w = h.windowControl();
  EXPECT_TRUE(w.fullScreen);
  EXPECT_FALSE(w.cursorVisible);
  EXPECT_TRUE(w.relativeMouse);
  EXPECT_EQ(w.warps, (std::vector<Point>{{100, 50}}));
  EXPECT_EQ(w.miniaturized, 1);
  EXPECT_EQ(w.size, (Size{200, 100}));
}

// The reader takes the phase from the environment and shows it as text, while onChange notes each
// step with its old and new value. A new phase must therefore both rebuild the text and be
// reported once.
TEST(WindowServices, ScenePhaseRebuildsTheViewsThatReadIt) {
  std::vector<std::pair<ScenePhase, ScenePhase>> changes;
  HeadlessHost h(
      [&] {
        return EnvironmentReader([&](const Environment& env) {
          auto phase = env.scenePhase;
          return Text(phase == ScenePhase::active ? "active" : "away")
              .onChange<ScenePhase>(phase, [&](const ScenePhase& was, const ScenePhase& now) {
                changes.emplace_back(was, now);
              });
        });
      },
      {200, 100});
  EXPECT_TRUE(h->find(Query::text("active")));
  h->setScenePhase(ScenePhase::background);
  // Settling lets the rebuild finish before the next phase is set. Without it the two changes
  // could fall together, and going from active back to active would show no change at all.
  h.settle();
  EXPECT_TRUE(h->find(Query::text("away")));
  h->setScenePhase(ScenePhase::active);
  h.settle();
  // The exact list also shows that the first build, with the phase already active, reports no
  // change.
  EXPECT_EQ(changes,
            (std::vector<std::pair<ScenePhase, ScenePhase>>{{ScenePhase::active, ScenePhase::background},
                                                            {ScenePhase::background, ScenePhase::active}}));
}

// The first link arrives while both views are shown and must reach both handlers. The second
// arrives after the sidebar has gone and must reach the page alone.
TEST(WindowServices, LinksReachEveryOnOpenURLOfTheWindow) {
  std::vector<std::string> page, sidebar;
  bool showSidebar = true;
  HeadlessHost h(
      [&] {
        auto content = Text("page").onOpenURL([&](const std::string& u) { page.push_back(u); });
        // Once the flag is off the page stands alone, without the stack around it, and its handler
        // has to keep working in the new place.
        if (!showSidebar) return content;
        return HStack(Text("sidebar").onOpenURL([&](const std::string& u) { sidebar.push_back(u); }),
                      content);
      },
      {300, 100});
  h->deliverURL("app.quarro://checkout");
  // The flag is a plain bool that no view watches, so changing it has no effect until the builder
  // runs again.
  showSidebar = false;
  h.window().setScenePhase(ScenePhase::inactive);  // any change that builds the views again
  h.settle();
  h->deliverURL("app.quarro://checkout?again");
  EXPECT_EQ(page, (std::vector<std::string>{"app.quarro://checkout", "app.quarro://checkout?again"}));
  // A single entry shows that the sidebar's handler was dropped together with its view; one that
  // stayed registered would have added the second link.
  EXPECT_EQ(sidebar, (std::vector<std::string>{"app.quarro://checkout"}));
}

}  // namespace
}  // namespace quarro::platform::ui
