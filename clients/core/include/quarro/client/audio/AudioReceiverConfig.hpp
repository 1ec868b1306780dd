// What the audio receiver needs to know: where to ping, encryption, the key and the sound format.
#pragma once

#include <cstdint>
#include <string>

#include "quarro/client/Bytes.hpp"
#include "quarro/client/audio/OpusConfig.hpp"

namespace quarro::client::audio {

struct AudioReceiverConfig {
  std::string host;
  std::uint16_t port = 0;
  Bytes pingPayload;
  bool encrypted = false;
  Bytes key;
  std::uint32_t keyId = 0;
  OpusConfig opus;
  int warmupFrames = 100;
};

}  // namespace quarro::client::audio
