// The views are painted into a streaming texture at the window's pixel size and copied over the video
// picture; the views' video surface is a hole that shows it.
#include "SdlWindow.hpp"

#include <cairo.h>

#include <spdlog/spdlog.h>

namespace quarro::platform::ui {

std::unique_ptr<SdlWindow> SdlWindow::open(std::string id, WindowScene scene,
                                           std::unique_ptr<WindowHost> host, Size size) {
  std::unique_ptr<SdlWindow> w(new SdlWindow(std::move(id), std::move(scene), std::move(host)));
  w->window_ = SDL_CreateWindow(w->scene_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                int(size.width), int(size.height),
                                SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_SHOWN);
  if (!w->window_) {
    spdlog::error("ui: cannot open window \"{}\": {}", w->id_, SDL_GetError());
    return nullptr;
  }
  if (auto& min = w->scene_.minimumSize)
    SDL_SetWindowMinimumSize(w->window_, int(min->width), int(min->height));
  w->renderer_ = SDL_CreateRenderer(w->window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (!w->renderer_) w->renderer_ = SDL_CreateRenderer(w->window_, -1, SDL_RENDERER_SOFTWARE);
  w->host_->setSize(size);
  return w;
}

SdlWindow::~SdlWindow() {
  if (ui_) SDL_DestroyTexture(ui_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
}

void SdlWindow::render(bool repaintViews) {
  int pw = 0, ph = 0;
  SDL_GetRendererOutputSize(renderer_, &pw, &ph);
  if (pw <= 0 || ph <= 0) return;
  double scale = host_->size().width > 0 ? pw / host_->size().width : 1;
  if (!ui_ || texW_ != pw || texH_ != ph) {
    if (ui_) SDL_DestroyTexture(ui_);
    ui_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, pw, ph);
    SDL_SetTextureBlendMode(ui_, SDL_BLENDMODE_BLEND);
    texW_ = pw;
    texH_ = ph;
    repaintViews = true;
  }
  if (repaintViews) {
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(ui_, nullptr, &pixels, &pitch) == 0) {
      auto* surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(pixels),
                                                          CAIRO_FORMAT_ARGB32, pw, ph, pitch);
      auto* cr = cairo_create(surface);
      cairo_scale(cr, scale, scale);
      host_->paint(cr, double(SDL_GetTicks64()) / 1000.0);
      cairo_destroy(cr);
      cairo_surface_destroy(surface);
      SDL_UnlockTexture(ui_);
    }
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (video)
    if (auto r = host_->videoSurfaceFrame("video")) {
      video(renderer_, int(r->x * scale), int(r->y * scale), int(r->width * scale), int(r->height * scale));
    }
  SDL_RenderCopy(renderer_, ui_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
  videoDirty = false;
}

}  // namespace quarro::platform::ui
