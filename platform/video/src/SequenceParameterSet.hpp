// The picture geometry a sequence parameter set declares: coded size, cropping window and sample aspect
// ratio, read from H.264 and HEVC SPS units (the fields in front of them are read only to be skipped).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace quarro::platform::video {

struct SpsGeometry {
  int codedWidth = 0;
  int codedHeight = 0;
  int cropLeft = 0;  // in luma samples
  int cropRight = 0;
  int cropTop = 0;
  int cropBottom = 0;
  int sarNum = 1;
  int sarDen = 1;
};

// Each answers nothing when the unit is cut short or declares something impossible.
std::optional<SpsGeometry> readH264Sps(const std::vector<std::uint8_t>& unit);
std::optional<SpsGeometry> readHevcSps(const std::vector<std::uint8_t>& unit);

}  // namespace quarro::platform::video
