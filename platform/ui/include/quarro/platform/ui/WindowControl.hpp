// One window as its views control it: size, title, full screen, the pointer and the cursor. Views reach their
// window's through the environment (`Environment::window`), the code that opened it through the handle
// `Application::openWindow` answered; tests use `RecordingWindowControl`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quarro/platform/ui/Geometry.hpp"

namespace quarro::platform::ui {

// Straight RGBA pixels, four bytes each, rows from the top; an empty image stands for the arrow.
struct CursorImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  int hotX = 0, hotY = 0;
  bool operator==(const CursorImage&) const = default;
};

class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual bool isOpen() const = 0;
  // Closing from code: the window's user-close action does not run.
  virtual void close() = 0;
  virtual Size contentSize() const = 0;
  virtual void setContentSize(Size size) = 0;
  virtual void setTitle(const std::string& title) = 0;
  // Brings the window to the front and gives it the keyboard.
  virtual void raise() = 0;
  // Does nothing for a window that is not full-screen capable.
  virtual void setFullScreen(bool on) = 0;
  virtual bool isFullScreen() const = 0;
  virtual void miniaturize() = 0;
  virtual void setCursorVisible(bool visible) = 0;
  // A cursor of the image while the pointer is in the window; an image without pixels (or too few of them)
  // restores the arrow.
  virtual void setCustomCursor(const CursorImage& image) = 0;
  // Moves the pointer to a point of the window (window points).
  virtual void warpMouse(Point to) = 0;
  // Motion arrives as deltas and the pointer stays put and hidden.
  virtual void setRelativeMouseMode(bool on) = 0;
  // What the display the window stands on leaves for windows (without panels and docks), in points.
  virtual std::optional<Rect> usableDisplayBounds() const = 0;
};

// Keeps what it was told, for tests.
class RecordingWindowControl final : public WindowControl {
 public:
  bool open = true;
  Size size{800, 600};
  std::string title;
  int raised = 0, miniaturized = 0;
  bool fullScreen = false, fullScreenCapable = true;
  bool cursorVisible = true, relativeMouse = false;
  std::optional<CursorImage> cursor;
  std::vector<Point> warps;
  std::optional<Rect> display = Rect{0, 0, 1440, 875};

  bool isOpen() const override { return open; }
  void close() override { open = false; }
  Size contentSize() const override { return size; }
  void setContentSize(Size s) override { size = s; }
  void setTitle(const std::string& t) override { title = t; }
  void raise() override { ++raised; }
  void setFullScreen(bool on) override {
    if (fullScreenCapable) fullScreen = on;
  }
  bool isFullScreen() const override { return fullScreen; }
  void miniaturize() override { ++miniaturized; }
  void setCursorVisible(bool visible) override { cursorVisible = visible; }
  void setCustomCursor(const CursorImage& image) override { cursor = image; }
  void warpMouse(Point to) override { warps.push_back(to); }
  void setRelativeMouseMode(bool on) override { relativeMouse = on; }
  std::optional<Rect> usableDisplayBounds() const override { return display; }
};

}  // namespace quarro::platform::ui
