// One block of decoded PCM handed to the listener; the samples live only during the callback.
#pragma once

#include <cstdint>

namespace quarro::client {

struct AudioFrame {
  const std::int16_t* samples = nullptr;  // interleaved
  std::int32_t sampleCount = 0;           // per channel
  std::int32_t channels = 0;
  std::int32_t sampleRate = 0;
};

}  // namespace quarro::client
