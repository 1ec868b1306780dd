// One decoded picture: planar 8-bit 4:2:0 (the layout SDL's IYUV textures take), cropped, with its timing.
// The planes are the decoder's own buffers, shared rather than copied: they stay valid while the picture
// (or a copy of it) lives, and the decoder reuses them once the last holder lets go.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace quarro::platform::video {

struct Picture {
  int width = 0;  // luma samples after cropping
  int height = 0;
  int sampleAspectNum = 1;
  int sampleAspectDen = 1;
  std::int64_t ptsUs = 0;
  // When the decoder gave it out (none for pictures made otherwise).
  std::chrono::steady_clock::time_point decodedAt{};
  // Y, U and V: Y is width x height samples, U and V each chromaWidth() x chromaHeight(); rows are
  // `strides[i]` bytes apart.
  std::array<const std::uint8_t*, 3> planes{};
  std::array<int, 3> strides{};
  // Keeps the planes alive.
  std::shared_ptr<const void> storage;

  int chromaWidth() const noexcept { return (width + 1) / 2; }
  int chromaHeight() const noexcept { return (height + 1) / 2; }
  bool hasPlanes() const noexcept { return planes[0] && planes[1] && planes[2] && storage; }
  // The width it is shown at: stretched by the sample aspect ratio.
  double displayWidth() const noexcept {
    return sampleAspectNum > 0 && sampleAspectDen > 0 ? width * double(sampleAspectNum) / sampleAspectDen
                                                      : double(width);
  }

  // A picture over planes packed without padding, which it then owns.
  static Picture packed(int width, int height, std::vector<std::uint8_t> y, std::vector<std::uint8_t> u,
                        std::vector<std::uint8_t> v) {
    struct Planes {
      std::vector<std::uint8_t> y, u, v;
    };
    auto owned = std::make_shared<Planes>(Planes{std::move(y), std::move(u), std::move(v)});
    Picture p;
    p.width = width;
    p.height = height;
    p.planes = {owned->y.data(), owned->u.data(), owned->v.data()};
    p.strides = {width, p.chromaWidth(), p.chromaWidth()};
    p.storage = std::move(owned);
    return p;
  }
};

}  // namespace quarro::platform::video
