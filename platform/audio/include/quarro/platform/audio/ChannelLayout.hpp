// Which speaker each channel of an output feeds, in the order SDL expects them.
#pragma once

#include <vector>

namespace quarro::platform::audio {

enum class Speaker {
  frontLeft,
  frontRight,
  frontCenter,
  lowFrequency,
  backLeft,
  backRight,
  sideLeft,
  sideRight
};

// SDL's order for stereo (FL FR), 5.1 (FL FR FC LFE SL SR) and 7.1 (FL FR FC LFE BL BR SL SR); empty for
// any other channel count, which outputs here do not offer.
std::vector<Speaker> channelLayout(int channels);

}  // namespace quarro::platform::audio
