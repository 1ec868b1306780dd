// An X server of its own for a test or bench: Xvfb on the display number it is given or one it picks itself
// (-displayfd), stopped when the object goes. Without Xvfb on the machine `start` says why. Its screen is
// kept in a file (-fbdir), so a look at it is a copy of memory rather than a round trip to the server.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "quarro/platform/process/Process.hpp"
#include "quarro/testing/TempDir.hpp"

namespace quarro::testing {

class XvfbDisplay {
 public:
  XvfbDisplay() = default;
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;
  ~XvfbDisplay() {
    if (mapped_) ::munmap(mapped_, mappedBytes_);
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
    options.arguments = {"-displayfd",
                         "1",
                         "-screen",
                         "0",
                         std::to_string(width) + "x" + std::to_string(height) + "x24",
                         "-nolisten",
                         "tcp",
                         "-fbdir",
                         screenDir_.path().string()};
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

  // What the screen shows now, as rows of 0x00RRGGBB words.
  struct Screen {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
  };
  std::optional<Screen> screen() {
    if (!mapped_ && !mapScreen()) return std::nullopt;
    // The file is an XWD dump: a header of big-endian words, the colour map, then the pixels.
    auto* bytes = static_cast<const std::uint8_t*>(mapped_);
    auto word = [&](int i) {
      const std::uint8_t* w = bytes + 4 * i;
      return std::uint32_t(w[0]) << 24 | std::uint32_t(w[1]) << 16 | std::uint32_t(w[2]) << 8 | w[3];
    };
    const std::uint32_t headerBytes = word(0), width = word(4), height = word(5), bitsPerPixel = word(11),
                        bytesPerLine = word(12), colours = word(19);
    const std::size_t start = std::size_t(headerBytes) + std::size_t(colours) * 12;
    if (bitsPerPixel != 32 || bytesPerLine < width * 4 ||
        start + std::size_t(bytesPerLine) * height > mappedBytes_)
      return std::nullopt;
    Screen out{int(width), int(height), std::vector<std::uint32_t>(std::size_t(width) * height)};
    for (std::uint32_t y = 0; y < height; ++y)
      std::memcpy(out.pixels.data() + std::size_t(y) * width, bytes + start + std::size_t(y) * bytesPerLine,
                  std::size_t(width) * 4);
    for (auto& p : out.pixels) p &= 0xFFFFFF;
    return out;
  }

 private:
  bool mapScreen() {
    int fd = ::open((screenDir_.path() / "Xvfb_screen0").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const auto size = ::lseek(fd, 0, SEEK_END);
    void* mapped = size > 100 ? ::mmap(nullptr, std::size_t(size), PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    ::close(fd);
    if (mapped == MAP_FAILED) return false;
    mapped_ = mapped;
    mappedBytes_ = std::size_t(size);
    return true;
  }

  TempDir screenDir_{"quarro-xvfb"};
  std::optional<platform::process::Process> xvfb_;
  std::string display_;
  void* mapped_ = nullptr;
  std::size_t mappedBytes_ = 0;
};

}  // namespace quarro::testing
