// An Opus multistream decoder into interleaved 16-bit PCM, with loss concealment on a null packet.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quarro/client/audio/OpusConfig.hpp"

namespace quarro::client::audio {

class OpusAudioDecoder {
 public:
  explicit OpusAudioDecoder(OpusConfig config);
  ~OpusAudioDecoder();
  OpusAudioDecoder(const OpusAudioDecoder&) = delete;
  OpusAudioDecoder& operator=(const OpusAudioDecoder&) = delete;

  bool init();
  // Samples per channel written into pcm; 0 on any failure.
  int decode(const std::uint8_t* bytes, std::size_t length, std::int16_t* pcm, int maxSamples);
  const OpusConfig& config() const noexcept { return config_; }

 private:
  OpusConfig config_;
  void* decoder_ = nullptr;
};

}  // namespace quarro::client::audio
