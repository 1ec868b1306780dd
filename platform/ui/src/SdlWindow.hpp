// One window on the screen: the SDL window, the view host that fills it, and how its pixels reach the screen
// (the views painted with Cairo into a texture, a video picture drawn beneath them).
#pragma once

#include <SDL.h>

#include <memory>
#include <string>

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

  // Draws the window: the views again when `repaintViews` (or the backing texture was lost), the video.
  void render(bool repaintViews);

  VideoPresenter video;
  bool videoDirty = false;
  bool fullScreen = false;

 private:
  SdlWindow(std::string id, WindowScene scene, std::unique_ptr<WindowHost> host)
      : id_(std::move(id)), scene_(std::move(scene)), host_(std::move(host)) {}
  std::string id_;
  WindowScene scene_;
  std::unique_ptr<WindowHost> host_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* ui_ = nullptr;
  int texW_ = 0, texH_ = 0;
};

}  // namespace quarro::platform::ui
