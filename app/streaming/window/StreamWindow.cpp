/*
 * Turns each change of the coordinator's `presenting` flag into opening or closing the window; the
 * callbacks hold plain pointers to coordinator and controller and own neither.
 */
#include "streaming/window/StreamWindow.hpp"

#include "streaming/window/SessionVideoView.hpp"

namespace quarro::app {

void applyPresenting(bool presenting, ConnectCoordinator& coordinator, StreamWindowController& controller) {
  auto& stream = coordinator.stream();
  if (!presenting) {
    // Cleared first, so a size change no longer reaches the controller once its window closes.
    stream.onResolutionChanged = nullptr;
    controller.close();
    return;
  }
  auto* flow = &coordinator;
  auto onClose = [flow] { flow->disconnect(Analytics::StreamEnd::user); };
  controller.show(
      [&stream, onClose] {
        return platform::ui::View(SessionVideoView{&stream, onClose});
      },
      stream.streamWidth.get(), stream.streamHeight.get(), onClose);
  // Comes after show because it needs the open window and returns at once without one.
  controller.showVideo(stream);
  auto* window = &controller;
  stream.onResolutionChanged = [window](int width, int height) { window->resize(width, height); };
}

platform::ui::View streamWindow(platform::ui::View content, ConnectCoordinator& coordinator,
                                StreamWindowController& controller) {
  auto* flow = &coordinator;
  auto* window = &controller;
  return content.onChange<bool>(
      coordinator.presenting.get(),
      [flow, window](const bool&, const bool& presenting) { applyPresenting(presenting, *flow, *window); });
}

}  // namespace quarro::app
