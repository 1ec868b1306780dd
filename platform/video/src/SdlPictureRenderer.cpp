// Drawing the newest picture: an IYUV streaming texture made for the call, fitted into the rectangle.
#include "quarro/platform/video/SdlPictureRenderer.hpp"

#include <cmath>

#include <SDL.h>

namespace quarro::platform::video {

FitRect aspectFit(double pictureWidth, double pictureHeight, int x, int y, int width, int height) {
  if (pictureWidth <= 0 || pictureHeight <= 0 || width <= 0 || height <= 0) return {x, y, 0, 0};
  const double scale = std::min(width / pictureWidth, height / pictureHeight);
  const int w = std::min(width, static_cast<int>(std::lround(pictureWidth * scale)));
  const int h = std::min(height, static_cast<int>(std::lround(pictureHeight * scale)));
  return {x + (width - w) / 2, y + (height - h) / 2, w, h};
}

SdlPictureRenderer::SdlPictureRenderer(std::function<void()> onPicture) : onPicture_(std::move(onPicture)) {}

bool SdlPictureRenderer::display(Picture picture) {
  if (picture.width <= 0 || picture.height <= 0) return false;
  {
    std::lock_guard lock(mutex_);
    picture_ = std::move(picture);
  }
  if (onPicture_) onPicture_();
  return true;
}

void SdlPictureRenderer::clear() {
  {
    std::lock_guard lock(mutex_);
    picture_.reset();
  }
  if (onPicture_) onPicture_();
}

bool SdlPictureRenderer::hasPicture() const {
  std::lock_guard lock(mutex_);
  return picture_.has_value();
}

void SdlPictureRenderer::present(SDL_Renderer* renderer, int x, int y, int width, int height) {
  if (renderer == nullptr) return;
  const SDL_Rect bounds{x, y, width, height};
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderFillRect(renderer, &bounds);

  std::lock_guard lock(mutex_);
  if (!picture_) return;
  const Picture& p = *picture_;
  SDL_Texture* texture =
      SDL_CreateTexture(renderer, SDL_PIXELFORMAT_IYUV, SDL_TEXTUREACCESS_STREAMING, p.width, p.height);
  if (texture == nullptr) return;
  if (SDL_UpdateYUVTexture(texture, nullptr, p.y.data(), p.width, p.u.data(), p.chromaWidth(), p.v.data(),
                           p.chromaWidth()) == 0) {
    const FitRect fit = aspectFit(p.displayWidth(), p.height, x, y, width, height);
    const SDL_Rect target{fit.x, fit.y, fit.width, fit.height};
    SDL_RenderCopy(renderer, texture, nullptr, &target);
  }
  // Destroying the texture flushes the queued copy first, so the picture is drawn all the same.
  SDL_DestroyTexture(texture);
}

}  // namespace quarro::platform::video
