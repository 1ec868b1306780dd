// Opening and closing the stream window, and wiring the stream's picture into it.
#include "streaming/StreamWindowController.hpp"

#include <quarro/platform/video/SdlPictureRenderer.hpp>

#include "streaming/StreamController.hpp"
#include "streaming/StreamWindowSize.hpp"

namespace quarro::app {

namespace ui = platform::ui;

StreamWindowController::StreamWindowController(StreamWindowSystem system) : system_(std::move(system)) {}

StreamWindowController::~StreamWindowController() {
  close();
}

void StreamWindowController::show(std::function<ui::View()> rootView, int width, int height,
                                  std::function<void()> onClose) {
  // Drops an earlier window without calling its onClose, so at most one window is held.
  close();
  const auto bounds = system_.usableDisplayBounds ? system_.usableDisplayBounds() : std::nullopt;
  const auto size = streamWindowSize(width, height, bounds);
  // The window gets only a weak reference to the callback, so resetting delegate_ silences it.
  delegate_ = std::make_shared<std::function<void()>>(std::move(onClose));
  std::weak_ptr<std::function<void()>> delegate = delegate_;
  auto restore = system_.restorePointer;
  ui::WindowScene scene{
      .id = windowId,
      .title = "Quarro",
      .defaultSize = size,
      .openAtLaunch = false,
      .content = std::move(rootView),
      .background = ui::Color::black(),
      .resizable = true,
      .fullScreenCapable = true,
      .onUserClose =
          [delegate, restore] {
            // The locked copy keeps the callback alive while it runs, even if it calls close(),
            // which resets delegate_.
            auto d = delegate.lock();
            if (!d) return;  // closed from code already
            if (restore) restore();
            if (*d) (*d)();
          },
  };
  window_ = system_.open ? system_.open(std::move(scene)) : nullptr;
  if (!window_) {
    delegate_.reset();
    return;
  }
  window_->setContentSize(size);
}

void StreamWindowController::close() {
  // The delegate goes first, so a close notice caused by window->close() finds nothing to call.
  // Repeated calls are harmless, as window_ is already null.
  delegate_.reset();
  redrawToken_.reset();
  if (auto window = std::exchange(window_, nullptr)) {
    if (system_.restorePointer) system_.restorePointer();
    window->close();
  }
}

void StreamWindowController::resize(int width, int height) {
  // A window the user closed may still be held here, so its open state is checked too.
  if (!window_ || !window_->isOpen()) return;
  const auto bounds = system_.usableDisplayBounds ? system_.usableDisplayBounds() : std::nullopt;
  window_->setContentSize(streamWindowSize(width, height, bounds));
}

void StreamWindowController::showVideo(StreamController& stream) {
  if (!window_) return;
  // The presenter keeps this plain pointer, so the stream must outlive its use.
  auto* source = &stream;
  if (system_.setVideoPresenter)
    system_.setVideoPresenter(windowId, [source](void* renderer, int x, int y, int width, int height) {
      // The decoder of the current attempt, whichever it is; between attempts the window stays black.
      const auto& decoder = source->videoDecoder();
      if (!decoder) return;
      auto* pictures =
          dynamic_cast<platform::video::SdlPictureRenderer*>(decoder->displayLayer().sink().get());
      // A decoder whose sink is another kind of renderer fails the cast and draws nothing.
      if (pictures) pictures->present(static_cast<SDL_Renderer*>(renderer), x, y, width, height);
    });
  // Every decoded picture is published on the main thread; each one asks for a redraw.
  auto redraw = system_.requestVideoRedraw;
  // Holding the token keeps the subscription; close() ends it by resetting the token.
  redrawToken_ = stream.subscribe([redraw] {
    if (redraw) redraw(windowId);
  });
}

}  // namespace quarro::app
