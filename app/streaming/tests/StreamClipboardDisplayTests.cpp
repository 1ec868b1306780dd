// The stream's clipboard in the app's own environment is the desktop's: on a real X server (Xvfb) with a
// window open, text the host announces can be pasted by another program (xclip), and text another program
// copied is what goes to the host before a paste.
#include <gtest/gtest.h>

#include <SDL.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <quarro/platform/dispatch/MainExecutor.hpp>
#include <quarro/platform/ui/Application.hpp>
#include <quarro/platform/ui/Builders.hpp>

#include "XvfbDisplay.hpp"
#include "streaming/StreamClipboard.hpp"
#include "streaming/StreamEnvironment.hpp"

extern char** environ;

namespace quarro::app {
namespace {

namespace ui = platform::ui;

std::optional<std::string> onPath(const std::string& name) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin";
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find(':', start);
    auto candidate =
        path.substr(start, end == std::string::npos ? std::string::npos : end - start) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

// Runs xclip on the clipboard selection with `input` on its standard input; what it printed once it ended.
// The window system's events are handled meanwhile, since the selection's owner may be this process.
std::optional<std::string> xclip(const std::string& program, std::vector<std::string> args,
                                 const std::string& input) {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  args.insert(args.begin(), {"xclip", "-selection", "clipboard"});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    return std::nullopt;
  }
  (void)!::write(in[1], input.data(), input.size());
  ::close(in[1]);
  ::fcntl(out[0], F_SETFL, O_NONBLOCK);
  std::string printed;
  auto drain = [&] {
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) printed.append(buffer, std::size_t(n));
  };
  int status = 0;
  for (;;) {
    SDL_Event event;
    SDL_WaitEventTimeout(&event, 10);
    drain();
    if (::waitpid(pid, &status, WNOHANG) == pid) break;
  }
  drain();
  ::close(out[0]);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return printed;
}

TEST(StreamClipboardDisplay, TheAppsStreamClipboardIsTheDesktopsOwn) {
  streamtest::XvfbDisplay xvfb;
  if (!streamtest::XvfbDisplay::executable()) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps)";
  auto program = onPath("xclip");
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

  auto env = StreamEnvironment::standard();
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
  EXPECT_EQ(xclip(*program, {"-o"}, ""), "back from the workspace");
  app.closeWindow("main");
}

}  // namespace
}  // namespace quarro::app
