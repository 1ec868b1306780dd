// A window without a screen for tests: virtual time, an in-memory clipboard and a recorded URL log.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "quarro/platform/ui/WindowHost.hpp"

namespace quarro::platform::ui {

class HeadlessHost {
 public:
  HeadlessHost(std::function<View()> root, Size size, Appearance appearance = Appearance::light);
  WindowHost& window() { return *window_; }
  WindowHost* operator->() { return window_.get(); }
  VirtualClock& clock() { return clock_; }
  boost::asio::io_context& io() { return io_; }
  // Runs ready work and updates until nothing is pending (bounded).
  void settle();
  // Moves virtual time, firing due timers, then settles.
  void advance(Duration by);
  const std::vector<std::string>& openedURLs() const { return opened_; }
  std::string clipboard;
  // Images the host's loader answers with (on the next turn); unknown addresses fail.
  std::map<std::string, std::shared_ptr<const Bitmap>> images;
  int imageLoads = 0;

 private:
  boost::asio::io_context io_;
  VirtualClock clock_;
  std::vector<std::string> opened_;
  std::unique_ptr<WindowHost> window_;
};

}  // namespace quarro::platform::ui
