// The streaming host's seven ports.
#pragma once

#include <cstdint>

#include "models/JsonCodec.hpp"

namespace quarro::app {

struct RuntimePorts {
  std::int64_t https = 0;
  std::int64_t http = 0;
  std::int64_t rtsp = 0;
  std::int64_t videoUdp = 0;
  std::int64_t controlUdp = 0;
  std::int64_t audioUdp = 0;
  std::int64_t micUdp = 0;

  static auto fields() {
    using json::required;
    return std::tuple{required("https", &RuntimePorts::https),
                      required("http", &RuntimePorts::http),
                      required("rtsp", &RuntimePorts::rtsp),
                      required("video_udp", &RuntimePorts::videoUdp),
                      required("control_udp", &RuntimePorts::controlUdp),
                      required("audio_udp", &RuntimePorts::audioUdp),
                      required("mic_udp", &RuntimePorts::micUdp)};
  }
  bool operator==(const RuntimePorts&) const = default;
};

}  // namespace quarro::app
