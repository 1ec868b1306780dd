// What the stream window needs of the application: opening a window from code, the display's usable area,
// and drawing the stream's picture beneath a window's views. The app uses `of(application)`; tests record.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quarro/platform/ui/Application.hpp"
#include "quarro/platform/ui/WindowControl.hpp"

namespace quarro::app {

struct StreamWindowSystem {
  std::function<std::shared_ptr<platform::ui::WindowControl>(platform::ui::WindowScene)> open;
  std::function<std::optional<platform::ui::Rect>()> usableDisplayBounds;
  // The second callback runs on the main thread after each window frame with video reached the screen.
  std::function<void(const std::string& id, platform::ui::VideoPresenter, std::function<void()>)>
      setVideoPresenter;
  // Any thread.
  std::function<void(const std::string& id)> requestVideoRedraw;
  // The pointer as it was before the stream took it: attached, visible, the arrow. Pointer modes outlive
  // the window that set them, so the stream window hands them back when it closes.
  std::function<void()> restorePointer;

  // The application must outlive what it hands out.
  static StreamWindowSystem of(platform::ui::Application& application);
};

}  // namespace quarro::app
