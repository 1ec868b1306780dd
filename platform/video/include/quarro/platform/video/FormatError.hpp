// Why parameter sets could not be made into a video format. The values are the status numbers reported.
#pragma once

namespace quarro::platform::video {

enum class FormatError {
  missingParameterSet = -1,    // a set the codec needs is absent or empty
  wrongUnitType = -2,          // a set is not of the NAL unit type its position asks for
  malformedSequenceSet = -3,   // the sequence parameter set cannot be read
  unsupportedPictureSize = -4  // a picture size of zero, or beyond 16384 pixels a side after cropping
};

}  // namespace quarro::platform::video
