// The Opus multistream layout of a session's sound.
#pragma once

#include <array>
#include <cstdint>

namespace quarro::client::audio {

struct OpusConfig {
  int sampleRate = 48000;
  int channels = 2;
  int streams = 1;
  int coupledStreams = 1;
  std::array<std::uint8_t, 8> mapping{0, 1, 0, 0, 0, 0, 0, 0};
  int samplesPerFrame = 240;
};

}  // namespace quarro::client::audio
