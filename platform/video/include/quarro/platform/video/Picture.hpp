// One decoded picture: planar 8-bit 4:2:0 (the layout SDL's IYUV textures take), cropped, with its timing.
#pragma once

#include <cstdint>
#include <vector>

namespace quarro::platform::video {

struct Picture {
  int width = 0;  // luma samples after cropping
  int height = 0;
  int sampleAspectNum = 1;
  int sampleAspectDen = 1;
  std::int64_t ptsUs = 0;
  // Rows packed without padding: Y is width x height, U and V each ((width + 1) / 2) x ((height + 1) / 2).
  std::vector<std::uint8_t> y;
  std::vector<std::uint8_t> u;
  std::vector<std::uint8_t> v;

  int chromaWidth() const noexcept { return (width + 1) / 2; }
  int chromaHeight() const noexcept { return (height + 1) / 2; }
  // The width it is shown at: stretched by the sample aspect ratio.
  double displayWidth() const noexcept {
    return sampleAspectNum > 0 && sampleAspectDen > 0 ? width * double(sampleAspectNum) / sampleAspectDen
                                                      : double(width);
  }
};

}  // namespace quarro::platform::video
