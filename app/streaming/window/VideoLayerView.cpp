/*
 * Each build refreshes one long-lived input handler with the view's current values, then returns a
 * surface that routes raw events and its own disappearance to that handler.
 */
#include "streaming/window/VideoLayerView.hpp"

#include "quarro/platform/ui/Builders.hpp"

#include "streaming/window/VideoHostView.hpp"

namespace quarro::app {

namespace ui = platform::ui;

ui::View VideoLayerView::body() const {
  auto self = *this;
  return ui::Component(
      [self](ui::BuildContext& ctx) {
        // The state slot keeps the first host, so held keys and pointer lock survive a rebuild;
        // one made on a later build is dropped.
        auto host = ctx.state(std::make_shared<VideoHostView>()).get();
        const auto& env = ctx.environment();
        host->sink = self.sink;
        host->streamWidth = self.streamWidth;
        host->streamHeight = self.streamHeight;
        host->onAction = self.onAction;
        host->window = env.window;
        host->clipboard = env.clipboard;
        host->applyHostCursor(self.hostCursor);
        return ui::VideoSurface("video")
            .fill()
            .onRawInput(
                [host](const ui::InputEvent& event, ui::Rect frame) { return host->handle(event, frame); })
            .onDisappear([host] { host->detach(); });
      },
      "VideoLayerView");
}

}  // namespace quarro::app
