// The application host: SDL2 windows showing view trees, the main loop that runs window events and the main
// executor together (sleeping when idle), commands with shortcuts, appearance, cursors and the clipboard,
// links handed over by later launches, and quitting (when the last window closes, or asked).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarro/platform/ui/Appearance.hpp"
#include "quarro/platform/ui/Bitmap.hpp"
#include "quarro/platform/ui/Clipboard.hpp"
#include "quarro/platform/ui/DesktopOpener.hpp"
#include "quarro/platform/ui/Geometry.hpp"
#include "quarro/platform/ui/Input.hpp"
#include "quarro/platform/ui/UrlSchemeHandoff.hpp"
#include "quarro/platform/ui/View.hpp"
#include "quarro/platform/ui/WindowControl.hpp"

namespace quarro::platform::dispatch {
class MainExecutor;
}

namespace quarro::platform::ui {

class WindowHost;

struct WindowScene {
  std::string id;
  std::string title;
  Size defaultSize{960, 640};
  std::optional<Size> minimumSize;
  bool resizesToContent = false;  // the window follows its content's ideal size
  bool openAtLaunch = true;
  std::function<View()> content;
  // A bar of the application's command menus above the content, so commands without a shortcut are
  // reachable too (there is no global menu bar here).
  bool showsCommandBar = false;
  // A window group: New Window (Ctrl+N) opens another window of it, each with content of its own.
  bool isGroup = false;
  // Painted beneath the content; none paints the theme's window background.
  std::optional<Color> background;
  bool resizable = true;
  // The window may take the whole screen (setFullScreen does nothing otherwise).
  bool fullScreenCapable = true;
  // Runs when the user closes the window (its close button, the window manager), never when code closes it.
  std::function<void()> onUserClose;
};

// The answer to "may the application quit": at once, or later through the `proceed` it was given.
enum class QuitReply { now, later };
using ShouldQuit = std::function<QuitReply(std::function<void()> proceed)>;

// A menu command: a title, a shortcut such as "Ctrl+N" or "Ctrl+Shift+R", and its action.
struct Command {
  std::string title;
  std::string shortcut;
  std::function<void()> action;
  std::function<bool()> enabled;
};

struct CommandMenu {
  std::string title;
  std::vector<Command> commands;
};

// Draws a window's video picture into the SDL renderer at a rectangle in pixels, covering all of it (black
// where there is no picture): the window clears only around it.
using VideoPresenter = std::function<void(void* sdlRenderer, int x, int y, int width, int height)>;

class Application {
 public:
  // Runs on the main executor: its handlers and the window events share the main thread.
  explicit Application(platform::dispatch::MainExecutor& main);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  void addWindow(WindowScene scene);
  void setCommands(std::vector<CommandMenu> menus);
  const std::vector<CommandMenu>& commands() const;

  // Opening an open window brings it forward; closing the last one quits (see requestQuit).
  void openWindow(const std::string& id);
  // Opens a window from code, not from a declared scene: `scene.defaultSize` is its content size; it comes up
  // centred, in front, with the keyboard. A window of the same id that is open is closed first. Answers its
  // controls (nothing when the window system refuses); they do nothing once the window closed.
  std::shared_ptr<WindowControl> openWindow(WindowScene scene);
  // The controls of an open window.
  std::shared_ptr<WindowControl> window(const std::string& id);
  // What the main display leaves for windows, in points; nothing without a window system.
  std::optional<Rect> usableDisplayBounds();
  // Another window of a group scene, beside those open; answers its window id ("" when none opened).
  std::string openNewWindow(const std::string& sceneId);
  void closeWindow(const std::string& id);
  bool isOpen(const std::string& id) const;
  WindowHost* host(const std::string& id);
  void setFullScreen(const std::string& id, bool on);
  bool isFullScreen(const std::string& id) const;
  void miniaturize(const std::string& id);
  void setTitle(const std::string& id, const std::string& title);
  // Runs with the window's id and whether it became the key window.
  void onKeyWindowChange(std::function<void(const std::string& id, bool isKey)> handler);

  void setAppearancePreference(AppearancePreference preference);
  Appearance effectiveAppearance() const;

  // Cursor and pointer control for the stream view.
  void setCursorVisible(bool visible);
  // Straight RGBA pixels, four bytes each; an empty image restores the arrow.
  void setCustomCursor(int width, int height, const std::vector<std::uint8_t>& rgba, int hotX, int hotY);
  void warpMouse(const std::string& id, Point to);
  void setRelativeMouseMode(bool on);

  // `presented`, when given, runs on the main thread right after each window frame with video went to the
  // screen.
  void setVideoPresenter(const std::string& id, VideoPresenter presenter,
                         std::function<void()> presented = {});
  // A new video picture is ready: redraws the picture without repainting the views. Any thread.
  void requestVideoRedraw(const std::string& id);

  // How asynchronous images load their addresses; answers on the main thread, nothing on failure.
  void setImageLoader(
      std::function<void(const std::string& url, std::function<void(std::shared_ptr<const Bitmap>)>)> loader);

  // Opens an address in the default browser (http and https only).
  void openURL(const std::string& url);
  // The seams every window hands its views (the desktop's unless replaced before windows open).
  void setClipboard(std::shared_ptr<Clipboard> clipboard);
  void setDesktopOpener(std::shared_ptr<DesktopOpener> opener);

  // A link of the app's own scheme for the windows: the key window (else the last opened, else a newly
  // opened window of the first scene) comes to the front and its views' `onOpenURL` handlers get it.
  void handOff(const std::string& url);
  // Receives the links later launches hand over (UrlSchemeHandoff) and hands each to the windows.
  std::expected<void, std::string> receiveHandedOffLinks(
      const std::filesystem::path& socketPath = UrlSchemeHandoff::defaultSocketPath());

  // Asked before quitting; a `later` answer is waited for at most about 2 seconds.
  void onShouldQuit(ShouldQuit ask);
  // Runs once, right before run() returns because the application quits.
  void onWillQuit(std::function<void()> hook);
  // While run() runs, a termination signal (SIGTERM, SIGHUP, SIGINT) wakes the loop at once and quits the
  // way the user does; `hook` hears of the signal first, on the main thread.
  void onTerminationSignal(std::function<void(int signal)> hook);

  // Ctrl+Q quits and Ctrl+W closes the key window (as its close button does), unless a command takes the
  // chord.
  int run();
  // Quits the way the user does: asks, runs the will-quit hook, ends run().
  void quit();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarro::platform::ui
