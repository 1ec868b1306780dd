// Window surfaces live in shared memory with the X server (no GL, no GPU memory): painting a spinner's step
// costs its own rectangle, and an idle window costs nothing. The renderer path keeps the views in a streaming
// texture and copies it over the video picture; the views' video surface is a hole that shows it.
#include "SdlWindow.hpp"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

#include "UiLog.hpp"

namespace quarro::platform::ui {

namespace {

// Pixel rectangles covering window-point rectangles at `scale`, inside a `w` by `h` target.
std::vector<SDL_Rect> pixelRects(const std::vector<Rect>& region, double scale, int w, int h) {
  std::vector<SDL_Rect> out;
  for (auto& r : region) {
    int x0 = std::clamp(int(std::floor(r.x * scale)), 0, w),
        y0 = std::clamp(int(std::floor(r.y * scale)), 0, h);
    int x1 = std::clamp(int(std::ceil(r.maxX() * scale)), 0, w),
        y1 = std::clamp(int(std::ceil(r.maxY() * scale)), 0, h);
    if (x1 > x0 && y1 > y0) out.push_back(SDL_Rect{x0, y0, x1 - x0, y1 - y0});
  }
  return out;
}

// The smallest rectangle holding every pixel of `area` that is not wholly transparent; none when all are.
std::optional<SDL_Rect> visibleBounds(const void* pixels, int pitch, SDL_Rect area) {
  int x0 = area.x + area.w, y0 = area.y + area.h, x1 = area.x - 1, y1 = area.y - 1;
  for (int y = area.y; y < area.y + area.h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(pixels) +
                                                             static_cast<std::ptrdiff_t>(y) * pitch);
    for (int x = area.x; x < area.x + area.w; ++x) {
      if ((row[x] >> 24) == 0) continue;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = y;
    }
  }
  if (x1 < x0) return std::nullopt;
  return SDL_Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// True for an OpenGL renderer whose GL draws on the CPU (Mesa's llvmpipe or softpipe, as on a machine or X
// server without a GPU): there SDL's own software renderer draws the same for a fraction of the work.
// The four bands of a `w`×`h` output around `v` (some may be empty).
std::array<SDL_Rect, 4> bandsAround(const SDL_Rect& v, int w, int h) {
  return {SDL_Rect{0, 0, w, v.y}, SDL_Rect{0, v.y + v.h, w, h - v.y - v.h}, SDL_Rect{0, v.y, v.x, v.h},
          SDL_Rect{v.x + v.w, v.y, w - v.x - v.w, v.h}};
}

bool glRendersInSoftware(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0 || info.name == nullptr) return false;
  if (std::string_view(info.name).rfind("opengl", 0) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned int);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (getString == nullptr) return false;
  constexpr unsigned int glRenderer = 0x1F01;
  const auto* name = reinterpret_cast<const char*>(getString(glRenderer));
  if (name == nullptr) return false;
  const std::string_view text(name);
  return text.find("llvmpipe") != text.npos || text.find("softpipe") != text.npos ||
         text.find("Software Rasterizer") != text.npos;
}

// Cairo can draw into 32-bit pixels with red in the third byte (xRGB or ARGB in native order).
bool cairoCompatible(const SDL_PixelFormat* f) {
  return f->BytesPerPixel == 4 && f->Rmask == 0x00FF0000 && f->Gmask == 0x0000FF00 && f->Bmask == 0x000000FF;
}

}  // namespace

std::unique_ptr<SdlWindow> SdlWindow::open(std::string id, WindowScene scene,
                                           std::unique_ptr<WindowHost> host, Size size) {
  std::unique_ptr<SdlWindow> w(new SdlWindow(std::move(id), std::move(scene), std::move(host)));
  w->window_ = SDL_CreateWindow(
      w->scene_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, int(size.width),
      int(size.height),
      (w->scene_.resizable ? SDL_WINDOW_RESIZABLE : 0) | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_SHOWN);
  if (!w->window_) {
    uiLog().error("cannot open window \"{}\": {}", w->id_, SDL_GetError());
    return nullptr;
  }
  if (auto& min = w->scene_.minimumSize)
    SDL_SetWindowMinimumSize(w->window_, int(min->width), int(min->height));
  w->host_->setSize(size);
  w->host_->setBackground(w->scene_.background);
  return w;
}

SdlWindow::~SdlWindow() {
  if (ui_) SDL_DestroyTexture(ui_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
}

void SdlWindow::setVideoPresenter(VideoPresenter presenter, std::function<void()> presented) {
  video_ = std::move(presenter);
  videoPresented_ = std::move(presented);
  if (!video_ || renderer_) return;
  // The window surface gives way to a renderer (SDL recreates the window for it when it must).
  surface_ = nullptr;
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (renderer_ && glRendersInSoftware(renderer_)) {
    SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
  }
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer_) uiLog().error("no renderer for the video of window \"{}\": {}", id_, SDL_GetError());
  videoDirty_ = true;
}

void SdlWindow::present(double seconds, bool whole) {
  auto region = whole ? std::vector<Rect>{this->whole()} : host_->damage(seconds);
  if (renderer_)
    presentWithRenderer(seconds, std::move(region));
  else
    presentToSurface(seconds, std::move(region));
}

void SdlWindow::presentToSurface(double seconds, std::vector<Rect> region) {
  auto* surface = SDL_GetWindowSurface(window_);
  if (!surface || host_->size().width <= 0) return;
  if (surface != surface_) {
    surface_ = surface;
    region = {whole()};
  }
  if (region.empty()) return;
  double scale = surface->w / host_->size().width;
  auto rects = pixelRects(region, scale, surface->w, surface->h);
  if (rects.empty()) return;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  cairo_surface_t* target = nullptr;
  SDL_Surface* staging = nullptr;
  if (cairoCompatible(surface->format)) {
    target = cairo_image_surface_create_for_data(static_cast<unsigned char*>(surface->pixels),
                                                 CAIRO_FORMAT_RGB24, surface->w, surface->h, surface->pitch);
  } else {
    // Another pixel layout: paint into a staging picture and let SDL convert the changed rectangles.
    staging = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_XRGB8888);
    if (staging)
      target =
          cairo_image_surface_create_for_data(static_cast<unsigned char*>(staging->pixels),
                                              CAIRO_FORMAT_RGB24, staging->w, staging->h, staging->pitch);
  }
  if (target) {
    auto* cr = cairo_create(target);
    cairo_scale(cr, scale, scale);
    host_->paint(cr, seconds, region);
    cairo_destroy(cr);
    cairo_surface_destroy(target);
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (staging) {
    for (auto r : rects) SDL_BlitSurface(staging, &r, surface, &r);
    SDL_FreeSurface(staging);
  }
  SDL_UpdateWindowSurfaceRects(window_, rects.data(), int(rects.size()));
}

void SdlWindow::presentWithRenderer(double seconds, std::vector<Rect> region) {
  int pw = 0, ph = 0;
  SDL_GetRendererOutputSize(renderer_, &pw, &ph);
  if (pw <= 0 || ph <= 0 || host_->size().width <= 0) return;
  double scale = pw / host_->size().width;
  if (!ui_ || texW_ != pw || texH_ != ph) {
    if (ui_) SDL_DestroyTexture(ui_);
    ui_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, pw, ph);
    SDL_SetTextureBlendMode(ui_, SDL_BLENDMODE_BLEND);
    texW_ = pw;
    texH_ = ph;
    region = {whole()};
  }
  if (region.empty() && !videoDirty_) return;
  // The video surface in pixels, inside the output.
  std::optional<SDL_Rect> videoRect;
  if (const auto r = video_ ? host_->videoSurfaceFrame("video") : std::nullopt) {
    const int x0 = std::clamp(int(r->x * scale), 0, pw), y0 = std::clamp(int(r->y * scale), 0, ph);
    const int x1 = std::clamp(int((r->x + r->width) * scale), 0, pw),
              y1 = std::clamp(int((r->y + r->height) * scale), 0, ph);
    videoRect = SDL_Rect{x0, y0, x1 - x0, y1 - y0};
  }
  if (!region.empty()) {
    // A locked texture's old pixels are not kept: the views are painted whole.
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(ui_, nullptr, &pixels, &pitch) == 0) {
      auto* target = cairo_image_surface_create_for_data(static_cast<unsigned char*>(pixels),
                                                         CAIRO_FORMAT_ARGB32, pw, ph, pitch);
      auto* cr = cairo_create(target);
      cairo_scale(cr, scale, scale);
      host_->paint(cr, seconds);
      cairo_destroy(cr);
      cairo_surface_destroy(target);
      // What the views draw over the video, found once per repaint: a frame that only brings a new picture
      // then copies the views just where they show.
      scannedVideo_ = videoRect;
      viewsOverVideo_ = videoRect ? visibleBounds(pixels, pitch, *videoRect) : std::nullopt;
      SDL_UnlockTexture(ui_);
    }
  }
  // The presenter covers its rectangle whole (the visible part of the video surface), so black goes only
  // around it: clearing under it too would cost a pass over every pixel of the picture for nothing.
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  if (videoRect && videoRect->w > 0 && videoRect->h > 0) {
    for (const SDL_Rect& band : bandsAround(*videoRect, pw, ph))
      if (band.w > 0 && band.h > 0) SDL_RenderFillRect(renderer_, &band);
    video_(renderer_, videoRect->x, videoRect->y, videoRect->w, videoRect->h);
  } else {
    SDL_RenderClear(renderer_);
  }
  const auto same = [](const std::optional<SDL_Rect>& a, const std::optional<SDL_Rect>& b) {
    return a.has_value() == b.has_value() &&
           (!a || (a->x == b->x && a->y == b->y && a->w == b->w && a->h == b->h));
  };
  if (videoRect && same(videoRect, scannedVideo_)) {
    for (const SDL_Rect& band : bandsAround(*videoRect, pw, ph))
      if (band.w > 0 && band.h > 0) SDL_RenderCopy(renderer_, ui_, &band, &band);
    if (viewsOverVideo_) SDL_RenderCopy(renderer_, ui_, &*viewsOverVideo_, &*viewsOverVideo_);
  } else {
    SDL_RenderCopy(renderer_, ui_, nullptr, nullptr);
  }
  SDL_RenderPresent(renderer_);
  videoDirty_ = false;
  if (video_ && videoPresented_) videoPresented_();
}

}  // namespace quarro::platform::ui
