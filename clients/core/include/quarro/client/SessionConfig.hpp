// One stream session's parameters, copied by value into every component that needs them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quarro/client/VideoCodec.hpp"

namespace quarro::client {

struct SessionConfig {
  std::string host;
  std::uint16_t httpPort = 47989;
  std::uint16_t httpsPort = 47984;
  std::uint16_t rtspPort = 48010;
  std::uint16_t videoPort = 47998;
  std::uint16_t controlPort = 47999;
  std::uint16_t audioPort = 48000;
  std::uint16_t micPort = 48002;
  std::vector<std::uint8_t> rikey;  // remote-input key: the AES-128 key of every encrypted channel
  std::uint32_t rikeyid = 0;
  VideoCodec codec = VideoCodec::hevc;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t fps = 60;
  std::int32_t bitrateKbps = 0;
  bool rtspEncrypted = false;
  bool clientFeatureBit0 = false;
  bool clientFeatureBit1 = false;
};

}  // namespace quarro::client
