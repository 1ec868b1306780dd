// An X server of its own for a test or bench: Xvfb on the display number it is given or one it picks itself
// (-displayfd), stopped when the object goes. Without Xvfb on the machine `start` says why.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "quarro/platform/process/Process.hpp"

namespace quarro::testing {

class XvfbDisplay {
 public:
  XvfbDisplay() = default;
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;
  ~XvfbDisplay() {
    if (xvfb_) (void)xvfb_->terminate(std::chrono::seconds(5));
  }

  static std::optional<std::filesystem::path> executable() {
    std::stringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin");
    for (std::string dir; std::getline(path, dir, ':');) {
      auto candidate = std::filesystem::path(dir) / "Xvfb";
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
  }

  // Starts a screen of `width` by `height`, on display `number` when given; an error message when it could
  // not.
  std::optional<std::string> start(int width, int height, std::optional<int> number = std::nullopt) {
    namespace process = platform::process;
    auto xvfb = executable();
    if (!xvfb) return "Xvfb is not installed";
    process::LaunchOptions options;
    options.program = xvfb->string();
    // The display number comes on the child's standard output; Xvfb's own chatter goes to standard error.
    options.arguments = {
        "-displayfd", "1",  "-screen", "0", std::to_string(width) + "x" + std::to_string(height) + "x24",
        "-nolisten",  "tcp"};
    if (number) options.arguments.insert(options.arguments.begin(), ":" + std::to_string(*number));
    options.standardInput = process::Stdio::null;
    options.standardOutput = process::Stdio::pipe;
    options.standardError = process::Stdio::null;
    auto started = process::Process::start(options);
    if (!started) return "Xvfb could not be started: " + started.error().message;
    xvfb_.emplace(std::move(*started));
    // Xvfb writes its display number once it accepts clients.
    std::string written;
    pollfd p{xvfb_->standardOutput(), POLLIN, 0};
    while (written.find('\n') == std::string::npos && ::poll(&p, 1, 10000) > 0) {
      char buffer[16];
      auto n = ::read(p.fd, buffer, sizeof buffer);
      if (n <= 0) break;
      written.append(buffer, std::size_t(n));
    }
    if (written.find('\n') == std::string::npos) return "Xvfb did not report a display";
    display_ = ":" + written.substr(0, written.find('\n'));
    return std::nullopt;
  }

  const std::string& display() const { return display_; }

 private:
  std::optional<platform::process::Process> xvfb_;
  std::string display_;
};

}  // namespace quarro::testing
