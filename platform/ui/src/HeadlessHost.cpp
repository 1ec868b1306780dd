// The headless host: a window host on virtual time with in-memory services.
#include "quarro/platform/ui/HeadlessHost.hpp"

#include <boost/asio/post.hpp>

namespace quarro::platform::ui {

HeadlessHost::HeadlessHost(std::function<View()> root, Size size, Appearance appearance)
    : window_(std::make_unique<WindowHost>(io_, clock_, std::move(root))) {
  window_->setSize(size);
  window_->setAppearance(appearance);
  WindowServices services;
  services.openURL = [this](const std::string& url) { opened_.push_back(url); };
  services.getClipboard = [this] { return clipboard; };
  services.setClipboard = [this](const std::string& text) { clipboard = text; };
  services.loadImage = [this](const std::string& url,
                              std::function<void(std::shared_ptr<const Bitmap>)> done) {
    ++imageLoads;
    auto it = images.find(url);
    auto bitmap = it == images.end() ? nullptr : it->second;
    boost::asio::post(io_, [done = std::move(done), bitmap] { done(bitmap); });
  };
  window_->setServices(std::move(services));
  settle();
}

void HeadlessHost::settle() {
  for (int i = 0; i < 16; ++i) {
    io_.restart();
    io_.poll();
    if (!window_->needsRebuild()) break;
    window_->update();
  }
  window_->update();
}

void HeadlessHost::advance(Duration by) {
  settle();
  clock_.advance(by);
  settle();
}

}  // namespace quarro::platform::ui
