// The host's RTSP replies, one per request between NUL bytes, through a whole handshake: the reply
// reader, the DESCRIBE and SETUP readers and the ANNOUNCE writer fed with what they read.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzTarget.hpp"
#include "ScriptedRtspChannel.hpp"
#include "quarro/client/rtsp/RtspClient.hpp"
#include "quarro/client/rtsp/RtspMessages.hpp"
#include "quarro/client/rtsp/Sdp.hpp"

using namespace quarro::client;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto replies = quarro::testing::ScriptedRtspChannel::split(data, size);
  for (const auto& reply : replies) {
    const auto parsed = rtsp::parseResponse(std::string(reply.begin(), reply.end()));
    rtsp::RtspResult result;
    std::uint16_t port = 0;
    (void)rtsp::applySetupResponse(parsed, true, port, result);
  }

  SessionConfig config;
  config.host = size % 2 == 0 ? "192.168.1.20" : "fe80::1";
  config.codec = size % 3 == 0 ? VideoCodec::h264 : VideoCodec::hevc;
  config.width = 1920;
  config.height = 1081;
  config.bitrateKbps = 20000;
  rtsp::RtspClient client(config, "7.1.431.-1");
  client.setChannel(std::make_unique<quarro::testing::ScriptedRtspChannel>(std::move(replies)));
  rtsp::RtspResult result;
  const std::atomic<bool> cancel{false};
  (void)client.run(result, &cancel);
  return 0;
}
