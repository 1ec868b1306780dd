// The streaming host's ports. All but RTSP follow from its HTTP port.
#pragma once

namespace quarro::app {

struct HostPorts {
  int http = 0;
  int https = 0;
  int rtsp = 0;
  int videoUdp = 0;
  int controlUdp = 0;
  int audioUdp = 0;
  int micUdp = 0;

  // With P the HTTP port: HTTPS P - 5, video P + 9, control P + 10, audio P + 11, microphone P + 13.
  static HostPorts fromHttpPort(int http, int rtsp) {
    return {http, http - 5, rtsp, http + 9, http + 10, http + 11, http + 13};
  }

  friend bool operator==(const HostPorts&, const HostPorts&) = default;
};

}  // namespace quarro::app
