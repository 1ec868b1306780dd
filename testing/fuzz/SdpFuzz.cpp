// The DESCRIBE reply's SDP with either codec preferred, and the ANNOUNCE body written from what it gave.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzTarget.hpp"
#include "quarro/client/rtsp/Sdp.hpp"

using namespace quarro::client;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string sdp(reinterpret_cast<const char*>(data), size);
  for (VideoCodec preferred : {VideoCodec::h264, VideoCodec::hevc}) {
    rtsp::RtspResult result;
    if (!rtsp::parseDescribeSdp(sdp, preferred, result)) continue;
    SessionConfig config;
    config.width = 2560;
    config.height = 1440;
    config.bitrateKbps = 50000;
    (void)rtsp::buildAnnounceSdp(config, result, "10.0.0.7");
  }
  return 0;
}
