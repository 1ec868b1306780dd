// Opening and closing the stream window, and wiring the stream's picture into it.
#include "streaming/window/StreamWindowController.hpp"

#include "quarro/client/video/FrameTrace.hpp"
#include "quarro/platform/video/SdlPictureRenderer.hpp"

#include "streaming/connect/StreamController.hpp"
#include "streaming/window/StreamWindowSize.hpp"

namespace quarro::app {

namespace ui = platform::ui;

StreamWindowController::StreamWindowController(StreamWindowSystem system) : system_(std::move(system)) {}

StreamWindowController::~StreamWindowController() {
  close();
}

void StreamWindowController::show(std::function<ui::View()> rootView, int width, int height,
                                  std::function<void()> onClose) {
  close();
  const auto bounds = system_.usableDisplayBounds ? system_.usableDisplayBounds() : std::nullopt;
  const auto size = streamWindowSize(width, height, bounds);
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
  delegate_.reset();
  redrawToken_.reset();
  subscription_.reset();
  if (auto window = std::exchange(window_, nullptr)) {
    if (system_.restorePointer) system_.restorePointer();
    window->close();
  }
}

void StreamWindowController::resize(int width, int height) {
  if (!window_ || !window_->isOpen()) return;
  const auto bounds = system_.usableDisplayBounds ? system_.usableDisplayBounds() : std::nullopt;
  window_->setContentSize(streamWindowSize(width, height, bounds));
}

void StreamWindowController::showVideo(StreamController& stream) {
  if (!window_) return;
  auto* source = &stream;
  using platform::video::SdlPictureRenderer;
  // The new picture a window frame uploaded, until that frame is on the screen. Main thread only.
  auto uploaded = std::make_shared<std::optional<SdlPictureRenderer::Upload>>();
  if (system_.setVideoPresenter)
    system_.setVideoPresenter(
        windowId,
        [source, uploaded](void* renderer, int x, int y, int width, int height) {
          // The decoder of the current attempt, whichever it is; between attempts the window stays black.
          auto* sdl = static_cast<SDL_Renderer*>(renderer);
          const auto& decoder = source->videoDecoder();
          auto* pictures =
              decoder ? dynamic_cast<SdlPictureRenderer*>(decoder->displayLayer().sink().get()) : nullptr;
          if (!pictures) {
            SdlPictureRenderer::drawBlack(sdl, x, y, width, height);
            return;
          }
          if (auto upload = pictures->present(sdl, x, y, width, height)) *uploaded = upload;
        },
        [source, uploaded] {
          if (!*uploaded) return;
          const auto upload = **uploaded;
          uploaded->reset();
          recordPresented(*source, upload, std::chrono::steady_clock::now());
        });
  // A new picture, or another attempt's decoder, asks for a redraw. The stream also changes with every sound
  // frame and status line; those leave the picture as it is, and redrawing it for them would cost a whole
  // frame each. The stream tells before it changes, so the check runs once the change is done, once for
  // any number of changes in between.
  struct Seen {
    int pictures = -1;
    const VideoDecoder* decoder = nullptr;
    bool checkPosted = false;
  };
  auto seen = std::make_shared<Seen>();
  auto redraw = system_.requestVideoRedraw;
  redrawToken_ = std::make_shared<std::function<void()>>();
  std::weak_ptr<std::function<void()>> open = redrawToken_;
  auto check = [source, seen, redraw, open] {
    seen->checkPosted = false;
    if (open.expired()) return;
    platform::ui::ObservationScope apart;  // never part of a view's build
    const int pictures = source->videoFramesDecoded.get();
    const VideoDecoder* decoder = source->videoDecoder().get();
    if (pictures == seen->pictures && decoder == seen->decoder) return;
    seen->pictures = pictures;
    seen->decoder = decoder;
    if (redraw) redraw(windowId);
  };
  subscription_ = stream.subscribe([source, seen, check] {
    if (seen->checkPosted) return;
    seen->checkPosted = true;
    source->mainExecutor().post(check);
  });
  check();
}

void StreamWindowController::recordPresented(StreamController& stream,
                                             const platform::video::SdlPictureRenderer::Upload& upload,
                                             std::chrono::steady_clock::time_point presentedAt) {
  // Render time is what the window spent on the picture: its upload and the frame that showed it.
  const double renderMs = std::chrono::duration<double, std::milli>(presentedAt - upload.uploadStart).count();
  stream.stats()->update([&](auto& c) {
    ++c.renderCount;
    if (renderMs > 0) {
      c.renderTimeAccumMs += renderMs;
      ++c.renderSamples;
    }
  });
  using client::video::FrameMoment;
  using client::video::FrameTrace;
  if (FrameTrace::recorder() == nullptr) return;
  const auto pts = static_cast<std::uint64_t>(upload.ptsUs);
  FrameTrace::mark(pts, FrameMoment::decoded, upload.decodedAt);
  FrameTrace::mark(pts, FrameMoment::handed, upload.handedAt);
  FrameTrace::mark(pts, FrameMoment::uploadStart, upload.uploadStart);
  FrameTrace::mark(pts, FrameMoment::uploaded, upload.uploadEnd);
  FrameTrace::mark(pts, FrameMoment::presented, presentedAt);
}

}  // namespace quarro::app
