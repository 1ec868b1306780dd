// The picture sink of a window: keeps the newest picture and draws it as an SDL YUV texture, fitted inside
// the given rectangle with its aspect ratio kept, on black. The texture is kept across frames and a picture
// is uploaded once, straight from the decoder's planes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "quarro/platform/video/PictureSink.hpp"

struct SDL_Renderer;
struct SDL_Texture;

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
  // What a draw did with a picture it had not drawn before.
  struct Upload {
    std::int64_t ptsUs = 0;
    std::chrono::steady_clock::time_point decodedAt;  // from the picture
    std::chrono::steady_clock::time_point handedAt;   // when the decoder gave it to this sink
    std::chrono::steady_clock::time_point uploadStart;
    std::chrono::steady_clock::time_point uploadEnd;
  };

  // `onPicture` runs on the decoding thread after each new picture (to ask the window for a redraw).
  explicit SdlPictureRenderer(std::function<void()> onPicture = {});
  ~SdlPictureRenderer() override;

  bool display(Picture picture) override;
  void clear() override;

  // Draws into the renderer on the renderer's thread: black over the rectangle, then the picture fitted
  // inside it. A new picture is uploaded into a texture kept for the renderer's window; the answer then says
  // when. A picture handed over during the upload replaces it before the draw (up to three uploads a draw),
  // so the draw shows the newest picture. The texture belongs to the renderer and goes with it.
  std::optional<Upload> present(SDL_Renderer* renderer, int x, int y, int width, int height);
  bool hasPicture() const;
  // Black over the rectangle, for a draw that has no sink to take the picture from.
  static void drawBlack(SDL_Renderer* renderer, int x, int y, int width, int height);
  // Runs on the renderer's thread after each upload of a draw, before it looks for a newer picture.
  void setAfterUpload(std::function<void()> hook);

 private:
  std::function<void()> onPicture_;
  std::function<void()> afterUpload_;
  mutable std::mutex mutex_;
  std::optional<Picture> picture_;
  std::chrono::steady_clock::time_point handedAt_;
  bool uploaded_ = false;  // picture_ is in the texture
  // Used on the renderer's thread only. A renderer lives as long as its window, and window ids are never
  // reused, so the pair tells a texture of a renderer gone (freed with it) from the one still alive.
  SDL_Renderer* textureRenderer_ = nullptr;
  std::uint32_t textureWindow_ = 0;
  SDL_Texture* texture_ = nullptr;
  int textureWidth_ = 0;
  int textureHeight_ = 0;
};

}  // namespace quarro::platform::video
