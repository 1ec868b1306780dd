// A run of audio frames ready for an output: `frames` x `channels` interleaved float samples.
#pragma once

#include <cstddef>
#include <vector>

namespace quarro::platform::audio {

struct PcmBuffer {
  int channels = 0;
  int frames = 0;
  std::vector<float> samples;

  PcmBuffer() = default;
  PcmBuffer(int channelCount, int frameCount)
      : channels(channelCount),
        frames(frameCount),
        samples(static_cast<std::size_t>(channelCount) * static_cast<std::size_t>(frameCount)) {}

  float& at(int frame, int channel) {
    return samples[static_cast<std::size_t>(frame) * static_cast<std::size_t>(channels) +
                   static_cast<std::size_t>(channel)];
  }
  float at(int frame, int channel) const {
    return samples[static_cast<std::size_t>(frame) * static_cast<std::size_t>(channels) +
                   static_cast<std::size_t>(channel)];
  }
};

}  // namespace quarro::platform::audio
