// Drawing the newest picture: an IYUV streaming texture kept for the renderer's window, updated from the
// picture's planes with their own strides when the picture is new, fitted into the rectangle.
#include "quarro/platform/video/SdlPictureRenderer.hpp"

#include <cmath>

#include <SDL.h>

namespace quarro::platform::video {

using Clock = std::chrono::steady_clock;

namespace {
constexpr int kUploadRounds = 3;
}  // namespace

FitRect aspectFit(double pictureWidth, double pictureHeight, int x, int y, int width, int height) {
  if (pictureWidth <= 0 || pictureHeight <= 0 || width <= 0 || height <= 0) return {x, y, 0, 0};
  const double scale = std::min(width / pictureWidth, height / pictureHeight);
  const int w = std::min(width, static_cast<int>(std::lround(pictureWidth * scale)));
  const int h = std::min(height, static_cast<int>(std::lround(pictureHeight * scale)));
  return {x + (width - w) / 2, y + (height - h) / 2, w, h};
}

SdlPictureRenderer::SdlPictureRenderer(std::function<void()> onPicture) : onPicture_(std::move(onPicture)) {}

// The texture is left to its renderer: whether that still lives is not known here.
SdlPictureRenderer::~SdlPictureRenderer() = default;

bool SdlPictureRenderer::display(Picture picture) {
  if (picture.width <= 0 || picture.height <= 0 || !picture.hasPlanes()) return false;
  {
    std::lock_guard lock(mutex_);
    picture_ = std::move(picture);
    handedAt_ = Clock::now();
    uploaded_ = false;
  }
  if (onPicture_) onPicture_();
  return true;
}

void SdlPictureRenderer::clear() {
  {
    std::lock_guard lock(mutex_);
    picture_.reset();
    uploaded_ = false;
  }
  if (onPicture_) onPicture_();
}

void SdlPictureRenderer::setAfterUpload(std::function<void()> hook) {
  afterUpload_ = std::move(hook);
}

bool SdlPictureRenderer::hasPicture() const {
  std::lock_guard lock(mutex_);
  return picture_.has_value();
}

void SdlPictureRenderer::drawBlack(SDL_Renderer* renderer, int x, int y, int width, int height) {
  if (renderer == nullptr) return;
  const SDL_Rect bounds{x, y, width, height};
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderFillRect(renderer, &bounds);
}

std::optional<SdlPictureRenderer::Upload> SdlPictureRenderer::present(SDL_Renderer* renderer, int x, int y,
                                                                      int width, int height) {
  if (renderer == nullptr) return std::nullopt;
  const SDL_Rect bounds{x, y, width, height};
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);

  SDL_Window* window = SDL_RenderGetWindow(renderer);
  const std::uint32_t windowId = window != nullptr ? SDL_GetWindowID(window) : 0;
  if (renderer != textureRenderer_ || windowId != textureWindow_) {
    // Another renderer: the old texture went with its own renderer, or goes when that one does.
    texture_ = nullptr;
    textureRenderer_ = renderer;
    textureWindow_ = windowId;
  }

  // The picture is taken by reference under the lock and uploaded outside it, so the decoder never waits
  // for an upload; its planes stay alive through the copy held here. A newer picture handed over during the
  // upload is uploaded in its place: a frame never shows a picture older than one already decoded.
  std::optional<Upload> upload;
  double shownWidth = 0;
  int shownHeight = 0;
  for (int round = 0;; ++round) {
    std::optional<Picture> fresh;
    bool isNew = false;
    Clock::time_point handedAt;
    {
      std::lock_guard lock(mutex_);
      if (!picture_) {
        SDL_RenderFillRect(renderer, &bounds);
        return std::nullopt;
      }
      // A decoder faster than the uploads could hold the frame for ever: after a few rounds the last one
      // uploaded is drawn, and the newer picture waits for the next frame.
      if ((!uploaded_ || texture_ == nullptr) && round < kUploadRounds) {
        fresh = picture_;
        isNew = !uploaded_;
        handedAt = handedAt_;
        uploaded_ = true;
      }
      // The size of what the texture will hold.
      if (fresh || round == 0) {
        shownWidth = picture_->displayWidth();
        shownHeight = picture_->height;
      }
    }
    if (!fresh) break;
    const auto uploadStart = Clock::now();
    if (texture_ == nullptr || textureWidth_ != fresh->width || textureHeight_ != fresh->height) {
      if (texture_ != nullptr) SDL_DestroyTexture(texture_);
      texture_ = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_IYUV, SDL_TEXTUREACCESS_STREAMING, fresh->width,
                                   fresh->height);
      textureWidth_ = fresh->width;
      textureHeight_ = fresh->height;
    }
    if (texture_ == nullptr) {
      upload.reset();
      break;
    }
    const auto& p = fresh->planes;
    const auto& s = fresh->strides;
    if (SDL_UpdateYUVTexture(texture_, nullptr, p[0], s[0], p[1], s[1], p[2], s[2]) != 0) {
      // The texture holds no picture now: make it anew with the next one.
      SDL_DestroyTexture(texture_);
      texture_ = nullptr;
      upload.reset();
      break;
    }
    if (isNew)
      upload = Upload{.ptsUs = fresh->ptsUs,
                      .decodedAt = fresh->decodedAt,
                      .handedAt = handedAt,
                      .uploadStart = uploadStart,
                      .uploadEnd = Clock::now()};
    if (afterUpload_) afterUpload_();
  }

  // Black only where the picture does not cover: a fill of the whole rectangle under it would cost a pass
  // over every pixel for nothing.
  const FitRect fit = aspectFit(shownWidth, shownHeight, x, y, width, height);
  const SDL_Rect target{fit.x, fit.y, fit.width, fit.height};
  const SDL_Rect bars[] = {{x, y, width, target.y - y},
                           {x, target.y + target.h, width, y + height - target.y - target.h},
                           {x, target.y, target.x - x, target.h},
                           {target.x + target.w, target.y, x + width - target.x - target.w, target.h}};
  for (const SDL_Rect& bar : bars)
    if (bar.w > 0 && bar.h > 0) SDL_RenderFillRect(renderer, &bar);

  if (texture_ == nullptr) {
    SDL_RenderFillRect(renderer, &target);
    return upload;
  }
  SDL_RenderCopy(renderer, texture_, nullptr, &target);
  return upload;
}

}  // namespace quarro::platform::video
