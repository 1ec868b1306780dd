/*
 * Builds the callbacks the stream window uses by forwarding each to the application through a
 * captured plain pointer.
 */
#include "streaming/window/StreamWindowSystem.hpp"

namespace quarro::app {

StreamWindowSystem StreamWindowSystem::of(platform::ui::Application& application) {
  auto* app = &application;
  return {
      .open = [app](platform::ui::WindowScene scene) { return app->openWindow(std::move(scene)); },
      .usableDisplayBounds = [app] { return app->usableDisplayBounds(); },
      .setVideoPresenter =
          [app](const std::string& id, platform::ui::VideoPresenter presenter,
                std::function<void()> presented) {
            app->setVideoPresenter(id, std::move(presenter), std::move(presented));
          },
      .requestVideoRedraw = [app](const std::string& id) { app->requestVideoRedraw(id); },
      .restorePointer =
          [app] {
            // Three separate states are undone: relative mode ends, the cursor is shown again, and
            // an image of 0 by 0 without pixels replaces the host's shape.
            app->setRelativeMouseMode(false);
            app->setCursorVisible(true);
            app->setCustomCursor(0, 0, {}, 0, 0);
          },
  };
}

}  // namespace quarro::app
