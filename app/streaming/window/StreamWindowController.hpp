// The window a stream is shown in, apart from the main window: titled "Quarro", black, resizable and able to
// take the whole screen, sized from the picture within the display's usable area. A close by the user runs
// the given action; a close from code does not. At most one window per controller.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "quarro/platform/ui/ObservableObject.hpp"
#include "quarro/platform/ui/View.hpp"
#include "quarro/platform/ui/WindowControl.hpp"
#include "quarro/platform/video/SdlPictureRenderer.hpp"

#include "streaming/window/StreamWindowSystem.hpp"

namespace quarro::app {

class StreamController;

class StreamWindowController {
 public:
  static constexpr const char* windowId = "stream";

  explicit StreamWindowController(StreamWindowSystem system);
  ~StreamWindowController();
  StreamWindowController(const StreamWindowController&) = delete;
  StreamWindowController& operator=(const StreamWindowController&) = delete;

  // Closes any window this controller has, then opens one showing `rootView` for a picture of `width` by
  // `height` pixels; `onClose` runs when the user closes it.
  void show(std::function<platform::ui::View()> rootView, int width, int height,
            std::function<void()> onClose);
  // Closes the window without running the close action.
  void close();
  // The window's content follows a new picture size by the same rule; nothing without a window.
  void resize(int width, int height);
  // The stream's pictures are drawn in the window and each new one redraws it, while it is open.
  void showVideo(StreamController& stream);

  // A picture the window uploaded reached the screen at `presentedAt`: counted as shown, with its render
  // time, in the stream's statistics.
  static void recordPresented(StreamController& stream,
                              const platform::video::SdlPictureRenderer::Upload& upload,
                              std::chrono::steady_clock::time_point presentedAt);

  // None when closed.
  const std::shared_ptr<platform::ui::WindowControl>& window() const { return window_; }

 private:
  StreamWindowSystem system_;
  std::shared_ptr<platform::ui::WindowControl> window_;
  // Held by the window's close action; emptied before a close from code so the action finds nothing.
  std::shared_ptr<std::function<void()>> delegate_;
  // Alive while the window shows a stream's video; redraw checks still posted find it gone after a close.
  std::shared_ptr<std::function<void()>> redrawToken_;
  std::shared_ptr<platform::ui::ObservableObject::Listener> subscription_;
};

}  // namespace quarro::app
