// The application host: SDL2 windows showing view trees, the main loop that runs window events and the main
// executor together (sleeping when idle), commands with shortcuts, appearance, cursors and the clipboard.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarro/platform/ui/Appearance.hpp"
#include "quarro/platform/ui/Bitmap.hpp"
#include "quarro/platform/ui/Geometry.hpp"
#include "quarro/platform/ui/Input.hpp"
#include "quarro/platform/ui/View.hpp"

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
};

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

// Draws a window's video picture into the SDL renderer at a rectangle in pixels.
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

  // Opening an open window brings it forward; closing the last one ends run().
  void openWindow(const std::string& id);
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

  void setVideoPresenter(const std::string& id, VideoPresenter presenter);
  // A new video picture is ready: redraws the picture without repainting the views. Any thread.
  void requestVideoRedraw(const std::string& id);

  // How asynchronous images load their addresses; answers on the main thread, nothing on failure.
  void setImageLoader(
      std::function<void(const std::string& url, std::function<void(std::shared_ptr<const Bitmap>)>)> loader);

  // Opens an address in the default browser (http and https only).
  void openURL(const std::string& url);

  int run();
  void quit();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarro::platform::ui
