// A stand-in for the application under the stream window: records the windows opened and the video wiring,
// and answers recording window controls on a display whose usable area is 1440 by 875 points.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "quarro/platform/ui/WindowControl.hpp"

#include "streaming/window/StreamWindowSystem.hpp"

namespace quarro::app::streamtest {

struct RecordingWindowSystem {
  std::vector<platform::ui::WindowScene> scenes;
  std::vector<std::shared_ptr<platform::ui::RecordingWindowControl>> windows;
  std::vector<std::string> presenters;
  platform::ui::VideoPresenter presenter;  // the latest set
  int redraws = 0;
  int pointerRestores = 0;
  platform::ui::Rect display{0, 25, 1440, 875};

  StreamWindowSystem system() {
    return {
        .open =
            [this](platform::ui::WindowScene scene) {
              scenes.push_back(scene);
              auto window = std::make_shared<platform::ui::RecordingWindowControl>();
              window->size = scene.defaultSize;
              window->title = scene.title;
              window->display = display;
              windows.push_back(window);
              return std::shared_ptr<platform::ui::WindowControl>(window);
            },
        .usableDisplayBounds = [this] { return std::optional(display); },
        .setVideoPresenter =
            [this](const std::string& id, platform::ui::VideoPresenter video, std::function<void()>) {
              presenters.push_back(id);
              presenter = std::move(video);
            },
        .requestVideoRedraw = [this](const std::string&) { ++redraws; },
        .restorePointer = [this] { ++pointerRestores; },
    };
  }
  // The user closes the latest window with its close button.
  void userCloses() {
    windows.back()->open = false;
    if (scenes.back().onUserClose) scenes.back().onUserClose();
  }
};

}  // namespace quarro::app::streamtest
