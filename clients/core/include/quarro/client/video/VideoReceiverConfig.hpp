// What the video receiver needs to know: where to ping, the codec, FEC sizing and the video key.
#pragma once

#include <cstdint>
#include <string>

#include "quarro/client/Bytes.hpp"
#include "quarro/client/VideoCodec.hpp"

namespace quarro::client::video {

struct VideoReceiverConfig {
  std::string host;
  std::uint16_t port = 0;
  Bytes pingPayload;
  VideoCodec codec = VideoCodec::hevc;
  int shardPayloadSize = 0;
  int minParity = 2;
  bool encrypted = false;
  Bytes key;
};

}  // namespace quarro::client::video
