// One window on the screen: the SDL window, the view host that fills it, and how its pixels reach the screen.
// Views are painted with Cairo straight into the window's surface and only the rectangles that changed are
// sent to the screen; a window that shows video switches to a renderer (GL when the GL has hardware behind
// it, else SDL's software renderer), with the views in a texture over it, copied only where they show.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarro/platform/ui/Application.hpp"
#include "quarro/platform/ui/WindowHost.hpp"

namespace quarro::platform::ui {

class SdlWindow {
 public:
  // Opens the window at `size`; nothing when the window system refuses (logged).
  static std::unique_ptr<SdlWindow> open(std::string id, WindowScene scene, std::unique_ptr<WindowHost> host,
                                         Size size);
  ~SdlWindow();
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  const std::string& id() const { return id_; }
  const WindowScene& scene() const { return scene_; }
  WindowHost& host() { return *host_; }
  SDL_Window* window() const { return window_; }
  Uint32 sdlId() const { return SDL_GetWindowID(window_); }

  // Draws what changed by animation time `seconds` (the views' damage, a new video picture); with `whole`,
  // everything (the screen lost the window's pixels).
  void present(double seconds, bool whole = false);
  // From here on the window draws `presenter`'s video beneath the views; `presented` runs after each such
  // frame went to the screen.
  void setVideoPresenter(VideoPresenter presenter, std::function<void()> presented = {});
  void videoChanged() { videoDirty_ = true; }
  // Tells this window from a later one of the same id.
  std::uint64_t serial = 0;

 private:
  SdlWindow(std::string id, WindowScene scene, std::unique_ptr<WindowHost> host)
      : id_(std::move(id)), scene_(std::move(scene)), host_(std::move(host)) {}
  void presentToSurface(double seconds, std::vector<Rect> region);
  void presentWithRenderer(double seconds, std::vector<Rect> region);
  Rect whole() const { return {0, 0, host_->size().width, host_->size().height}; }

  std::string id_;
  WindowScene scene_;
  std::unique_ptr<WindowHost> host_;
  SDL_Window* window_ = nullptr;
  SDL_Surface* surface_ = nullptr;  // the window's, as last painted; a new one after a resize
  VideoPresenter video_;
  std::function<void()> videoPresented_;
  bool videoDirty_ = false;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* ui_ = nullptr;
  int texW_ = 0, texH_ = 0;
  // The video rectangle of the last repaint of the views, and the part of it they cover.
  std::optional<SDL_Rect> scannedVideo_;
  std::optional<SDL_Rect> viewsOverVideo_;
};

}  // namespace quarro::platform::ui
