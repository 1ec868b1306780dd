// SDL's channel orders, from SDL_audio.h.
#include "quarro/platform/audio/ChannelLayout.hpp"

namespace quarro::platform::audio {

// Maps a channel count to the speaker at each position of a frame; only 2, 6 and 8 have a layout,
// and other counts, such as 1 or 4, give an empty vector.
std::vector<Speaker> channelLayout(int channels) {
  using enum Speaker;
  switch (channels) {
    case 2:
      return {frontLeft, frontRight};
    case 6:
      return {frontLeft, frontRight, frontCenter, lowFrequency, sideLeft, sideRight};
    case 8:
      return {frontLeft, frontRight, frontCenter, lowFrequency, backLeft, backRight, sideLeft, sideRight};
    default:
      return {};
  }
}

}  // namespace quarro::platform::audio
