// One coded picture for the display layer: NAL units behind 4-byte big-endian lengths, in the given format.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "quarro/platform/video/VideoFormat.hpp"

namespace quarro::platform::video {

struct Sample {
  std::shared_ptr<const VideoFormat> format;
  std::vector<std::uint8_t> data;  // length-prefixed NAL units, parameter sets left out
  std::int64_t ptsUs = 0;          // presentation time in microseconds
};

}  // namespace quarro::platform::video
