// What the design system's view tests share: palette colours as drawn, frames and shapes found in the
// laid-out tree, and pixels read back from a rendered window.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "design/Palette.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"

namespace quarro::app::testing {

using namespace platform::ui;

inline Rgba light(Color c) {
  return c.resolve(Appearance::light);
}
inline Rgba dark(Color c) {
  return c.resolve(Appearance::dark);
}
inline const Palette& pal() {
  return Palette::standard();
}

inline NodeInfo node(HeadlessHost& h, const Query& q) {
  auto n = h->find(q);
  EXPECT_TRUE(n) << q.value;
  return n.value_or(NodeInfo{});
}

// The shapes drawn exactly over `frame`, in drawing order.
inline std::vector<NodeInfo> shapesAt(HeadlessHost& h, Rect frame) {
  std::vector<NodeInfo> out;
  for (auto& s : h->findAll(Query::role("shape")))
    if (s.frame == frame) out.push_back(s);
  return out;
}

inline std::vector<Rgba> colours(const std::vector<NodeInfo>& nodes) {
  std::vector<Rgba> out;
  for (auto& n : nodes) out.push_back(n.color.value_or(Rgba{}));
  return out;
}

// The window as painted, at one pixel per point.
class Pixels {
 public:
  explicit Pixels(HeadlessHost& h) {
    auto path = std::filesystem::temp_directory_path() /
                ("design-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".png");
    EXPECT_TRUE(h->writePng(path.string()));
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    std::filesystem::remove(path);
    auto decoded = Bitmap::fromPng(bytes);
    EXPECT_TRUE(decoded);
    if (decoded) bitmap_ = *decoded;
  }
  // 0xRRGGBB of an opaque pixel.
  std::uint32_t at(double x, double y) const {
    if (!bitmap_) return 0;
    return bitmap_->pixels[std::size_t(y) * bitmap_->width + std::size_t(x)] & 0xFFFFFF;
  }

 private:
  std::shared_ptr<Bitmap> bitmap_;
};

inline std::uint32_t hex(Rgba c) {
  auto byte = [](double v) { return std::uint32_t(std::lround(v * 255)); };
  return byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

}  // namespace quarro::app::testing
