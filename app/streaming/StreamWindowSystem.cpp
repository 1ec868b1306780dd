/*
 * Builds the window functions the stream window needs by forwarding each to the application. The
 * lambdas hold a plain pointer, so the application must outlive every copy of the returned system.
 */
#include "streaming/StreamWindowSystem.hpp"

namespace quarro::app {

StreamWindowSystem StreamWindowSystem::of(platform::ui::Application& application) {
  auto* app = &application;
  return {
      .open = [app](platform::ui::WindowScene scene) { return app->openWindow(std::move(scene)); },
      .usableDisplayBounds = [app] { return app->usableDisplayBounds(); },
      .setVideoPresenter =
          [app](const std::string& id, platform::ui::VideoPresenter presenter) {
            app->setVideoPresenter(id, presenter);
          },
      .requestVideoRedraw = [app](const std::string& id) { app->requestVideoRedraw(id); },
  };
}

}  // namespace quarro::app
