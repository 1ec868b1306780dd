// The picture sink of a window: keeps the newest picture and draws it as an SDL YUV texture, fitted inside
// the given rectangle with its aspect ratio kept, on black.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "quarro/platform/video/PictureSink.hpp"

struct SDL_Renderer;

namespace quarro::platform::video {

// The largest rectangle of the picture's shown aspect ratio inside the bounds, centred.
struct FitRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
FitRect aspectFit(double pictureWidth, double pictureHeight, int x, int y, int width, int height);

class SdlPictureRenderer final : public PictureSink {
 public:
  // `onPicture` runs on the decoding thread after each new picture (to ask the window for a redraw).
  explicit SdlPictureRenderer(std::function<void()> onPicture = {});

  bool display(Picture picture) override;
  void clear() override;

  // Draws into the renderer on the renderer's thread: black over the rectangle, then the picture fitted
  // inside it. The texture lives only for this call, so the renderer may go away at any time afterwards.
  void present(SDL_Renderer* renderer, int x, int y, int width, int height);
  bool hasPicture() const;

 private:
  std::function<void()> onPicture_;
  mutable std::mutex mutex_;
  std::optional<Picture> picture_;
};

}  // namespace quarro::platform::video
