// Everything one stream attempt needs: the host and its ports, this launch's remote-input key, the picture
// asked for and the audio layout the user chose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "streaming/media/HostPorts.hpp"
#include "streaming/media/TSurroundMode.hpp"
#include "streaming/media/VideoCodec.hpp"

namespace quarro::app {

struct SessionConfig {
  std::string host;
  HostPorts ports;
  std::vector<std::uint8_t> rikey;  // 16 bytes, new for each launch
  std::uint32_t rikeyid = 0;
  VideoCodec codec = VideoCodec::hevc;
  int width = 0;
  int height = 0;
  int fps = 60;
  int bitrateKbps = 0;
  bool rtspEncrypted = false;
  TSurroundMode surroundMode = TSurroundMode::stereo;

  // 16 bytes from the system's cryptographic random source.
  static std::vector<std::uint8_t> randomRikey();

  friend bool operator==(const SessionConfig&, const SessionConfig&) = default;
};

}  // namespace quarro::app
