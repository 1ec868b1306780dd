// Format descriptions from parameter sets: the sets are checked for their unit types and the geometry is
// read from the SPS.
#include "quarro/platform/video/VideoFormat.hpp"

#include "SequenceParameterSet.hpp"

namespace quarro::platform::video {
namespace {

// Reads the first byte, so the unit must not be empty. HEVC keeps the type in the six bits below
// the top one, H.264 in the low five: 0x42 gives 33 for HEVC, 0x67 gives 7 for H.264.
int unitType(Codec codec, const VideoFormat::Bytes& unit) {
  return codec == Codec::hevc ? (unit[0] >> 1) & 0x3F : unit[0] & 0x1F;
}

}  // namespace

const char* codecName(Codec codec) noexcept {
  return codec == Codec::hevc ? "hevc" : "h264";
}

std::expected<VideoFormat, FormatError> VideoFormat::fromParameterSets(Codec codec, std::vector<Bytes> sets) {
  // The sets must arrive in exactly this order: VPS, SPS, PPS for HEVC and SPS, PPS for H.264.
  const std::vector<int> types = codec == Codec::hevc ? std::vector<int>{32, 33, 34} : std::vector<int>{7, 8};
  if (sets.size() != types.size()) return std::unexpected(FormatError::missingParameterSet);
  for (std::size_t i = 0; i < sets.size(); ++i) {
    // Must come before the type check, which reads the first byte.
    if (sets[i].empty()) return std::unexpected(FormatError::missingParameterSet);
    if (unitType(codec, sets[i]) != types[i]) return std::unexpected(FormatError::wrongUnitType);
  }
  const Bytes& sps = sets[codec == Codec::hevc ? 1 : 0];
  const auto geometry = codec == Codec::hevc ? readHevcSps(sps) : readH264Sps(sps);
  if (!geometry) return std::unexpected(FormatError::malformedSequenceSet);

  VideoFormat format;
  format.codec_ = codec;
  // sps refers into sets, so the move has to wait until the geometry is read.
  format.sets_ = std::move(sets);
  format.codedWidth_ = geometry->codedWidth;
  format.codedHeight_ = geometry->codedHeight;
  format.cropLeft_ = geometry->cropLeft;
  format.cropRight_ = geometry->cropRight;
  format.cropTop_ = geometry->cropTop;
  format.cropBottom_ = geometry->cropBottom;
  format.sarNum_ = geometry->sarNum;
  format.sarDen_ = geometry->sarDen;
  return format;
}

Dimensions VideoFormat::presentationDimensions(bool usePixelAspectRatio, bool useCleanAperture) const {
  Dimensions d{double(useCleanAperture ? croppedWidth() : codedWidth_),
               double(useCleanAperture ? croppedHeight() : codedHeight_)};
  // Only the width is scaled: 480 at 4:3 becomes 640. As d.width is a double, the division doesn't
  // truncate.
  if (usePixelAspectRatio) d.width = d.width * sarNum_ / sarDen_;
  return d;
}

}  // namespace quarro::platform::video
