// A window written to PNG and read back, for tests that look at what was painted.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "quarro/platform/ui/Bitmap.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"

namespace quarro::platform::ui {

class PngPixels {
 public:
  // The window as written by its host.
  explicit PngPixels(HeadlessHost& h) {
    static std::atomic<int> counter{0};
    auto path = std::filesystem::temp_directory_path() /
                ("quarro-ui-pixels-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".png");
    EXPECT_TRUE(h->writePng(path.string()));
    read(path);
    std::filesystem::remove(path);
  }
  // A PNG file written by someone else.
  explicit PngPixels(const std::filesystem::path& path) { read(path); }

  int width() const { return bitmap_ ? bitmap_->width : 0; }
  int height() const { return bitmap_ ? bitmap_->height : 0; }
  // 0xRRGGBB of an opaque pixel.
  std::uint32_t at(int x, int y) const {
    if (!bitmap_ || x < 0 || y < 0 || x >= bitmap_->width || y >= bitmap_->height) return 0;
    return bitmap_->pixels[std::size_t(y) * std::size_t(bitmap_->width) + std::size_t(x)] & 0xFFFFFF;
  }
  // Brightness 0 (black) to 255 (white).
  int grey(int x, int y) const {
    auto p = at(x, y);
    return int(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
  }

 private:
  void read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    auto decoded = Bitmap::fromPng(bytes);
    EXPECT_TRUE(decoded) << path;
    if (decoded) bitmap_ = *decoded;
  }
  std::shared_ptr<Bitmap> bitmap_;
};

}  // namespace quarro::platform::ui
