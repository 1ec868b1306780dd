// The description of a coded video stream, made from its parameter sets: the codec, the sets themselves and
// the picture geometry they declare (coded size, cropping and sample aspect ratio).
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "quarro/platform/video/Codec.hpp"
#include "quarro/platform/video/FormatError.hpp"

namespace quarro::platform::video {

// A picture size in pixels; fractional once the sample aspect ratio is applied.
struct Dimensions {
  double width = 0;
  double height = 0;
};

class VideoFormat {
 public:
  using Bytes = std::vector<std::uint8_t>;

  // The sets are NAL units without start codes: SPS and PPS for H.264; VPS, SPS and PPS for HEVC.
  static std::expected<VideoFormat, FormatError> fromParameterSets(Codec codec, std::vector<Bytes> sets);

  Codec codec() const noexcept { return codec_; }
  const std::vector<Bytes>& parameterSets() const noexcept { return sets_; }

  int codedWidth() const noexcept { return codedWidth_; }
  int codedHeight() const noexcept { return codedHeight_; }
  // The picture left after the cropping window (the clean aperture).
  int croppedWidth() const noexcept { return codedWidth_ - cropLeft_ - cropRight_; }
  int croppedHeight() const noexcept { return codedHeight_ - cropTop_ - cropBottom_; }
  // Width and height of one sample; 1:1 when the stream does not say.
  int sampleAspectNum() const noexcept { return sarNum_; }
  int sampleAspectDen() const noexcept { return sarDen_; }

  // The size the picture is shown at: cropped to the clean aperture and/or stretched horizontally by the
  // sample aspect ratio.
  Dimensions presentationDimensions(bool usePixelAspectRatio = true, bool useCleanAperture = true) const;

  // Same codec and byte-identical parameter sets.
  friend bool operator==(const VideoFormat& a, const VideoFormat& b) {
    return a.codec_ == b.codec_ && a.sets_ == b.sets_;
  }

 private:
  VideoFormat() = default;

  Codec codec_ = Codec::h264;
  std::vector<Bytes> sets_;
  int codedWidth_ = 0;
  int codedHeight_ = 0;
  int cropLeft_ = 0;
  int cropRight_ = 0;
  int cropTop_ = 0;
  int cropBottom_ = 0;
  int sarNum_ = 1;
  int sarDen_ = 1;
};

}  // namespace quarro::platform::video
