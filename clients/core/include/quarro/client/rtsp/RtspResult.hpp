// What the RTSP handshake learned: codec, server ports, session, control connect data, ping payload and
// the host's encryption wishes.
#pragma once

#include <cstdint>
#include <string>

#include "quarro/client/Bytes.hpp"
#include "quarro/client/VideoCodec.hpp"

namespace quarro::client::rtsp {

struct RtspResult {
  VideoCodec codec = VideoCodec::hevc;
  std::uint16_t audioPort = 0;
  std::uint16_t videoPort = 0;
  std::uint16_t controlPort = 0;
  std::string session;
  std::uint32_t connectData = 0;
  Bytes pingPayload;
  std::int32_t hostFeatureFlags = 0;
  std::int32_t encryptionRequested = 0;
  std::uint32_t encryptionEnabled = 0;
  bool audioEncrypted = false;
};

}  // namespace quarro::client::rtsp
