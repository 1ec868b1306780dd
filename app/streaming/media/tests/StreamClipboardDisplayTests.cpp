// The stream's clipboard in the app's own environment is the desktop's: on a real X server (Xvfb) with a
// window open, text the host announces can be pasted by another program (xclip), and text another program
// copied is what goes to the host before a paste.
#include <gtest/gtest.h>

#include <SDL.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/ui/Application.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/testing/XvfbDisplay.hpp"

#include "Xclip.hpp"
#include "streaming/media/StreamClipboard.hpp"
#include "streaming/media/StreamServices.hpp"

namespace quarro::app {
namespace {

namespace ui = platform::ui;

// Runs xclip to its end, handling the window system's events meanwhile, since the selection's owner may be
// this process; what it printed.
std::optional<std::string> xclip(const std::string& program, std::vector<std::string> args,
                                 const std::string& input) {
  streamtest::Xclip run(program, std::move(args), input);
  while (!run.poll()) {
    SDL_Event event;
    SDL_WaitEventTimeout(&event, 10);
  }
  return run.printed();
}

TEST(StreamClipboardDisplay, TheAppsStreamClipboardIsTheDesktopsOwn) {
  testing::XvfbDisplay xvfb;
  if (!testing::XvfbDisplay::executable()) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps)";
  auto program = streamtest::Xclip::program();
  if (!program) GTEST_SKIP() << "xclip is not installed (scripts/install-deps)";
  if (auto failure = xvfb.start(640, 480)) FAIL() << *failure;
  ::setenv("DISPLAY", xvfb.display().c_str(), 1);
  ::setenv("SDL_VIDEODRIVER", "x11", 1);

  auto& main = platform::dispatch::MainExecutor::shared();
  ui::Application app(main);
  app.addWindow(ui::WindowScene{.id = "main", .title = "Quarro", .defaultSize = {320, 200}, .content = [] {
                                  return ui::Text("Workspaces");
                                }});
  app.openWindow("main");
  ASSERT_TRUE(SDL_WasInit(SDL_INIT_VIDEO));

  auto env = StreamServices::standard();
  ASSERT_TRUE(env.clipboard);
  StreamClipboard clipboard(env.clipboard);

  // The host copied: another program on the desktop pastes it.
  const std::string fromHost = "from the workspace \u2713";
  clipboard.applyFromHost(fromHost);
  EXPECT_EQ(xclip(*program, {"-o"}, ""), fromHost);

  // Another program copies: the next paste into the stream sends it, once.
  ASSERT_TRUE(xclip(*program, {"-i"}, "copied on this desktop"));
  // xclip's keeper takes the selection once it runs: wait until the desktop hands its text out.
  for (int attempt = 0; attempt < 200 && xclip(*program, {"-o"}, "") != "copied on this desktop"; ++attempt) {
  }
  ASSERT_EQ(xclip(*program, {"-o"}, ""), "copied on this desktop");
  // SDL gives up on an owner that has not answered within a second; a loaded machine may ask again.
  std::optional<std::string> taken;
  for (int attempt = 0; attempt < 20 && !taken; ++attempt) taken = clipboard.takeLocalIfChanged();
  EXPECT_EQ(taken, "copied on this desktop");
  EXPECT_EQ(clipboard.takeLocalIfChanged(), std::nullopt);

  // The host's next copy takes the selection back, so xclip's keeper ends.
  clipboard.applyFromHost("back from the workspace");
  // SDL claims the selection with its next flush to the X server: a paste asked for before it reads the
  // keeper.
  for (int attempt = 0; attempt < 200 && xclip(*program, {"-o"}, "") != "back from the workspace";
       ++attempt) {
  }
  EXPECT_EQ(xclip(*program, {"-o"}, ""), "back from the workspace");
  app.closeWindow("main");
}

}  // namespace
}  // namespace quarro::app
