// Drives the RTSP handshake (OPTIONS, DESCRIBE, three SETUPs, ANNOUNCE, PLAY) over one channel.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "quarro/client/SessionConfig.hpp"
#include "quarro/client/net/transport/IRtspChannel.hpp"
#include "quarro/client/rtsp/RtspOutcome.hpp"
#include "quarro/client/rtsp/RtspResult.hpp"

namespace quarro::client::rtsp {

class RtspClient {
 public:
  RtspClient(const SessionConfig& config, std::string clientVersion);
  ~RtspClient();
  RtspClient(const RtspClient&) = delete;
  RtspClient& operator=(const RtspClient&) = delete;

  // Replaces the channel the handshake uses; without one, run makes the default channel.
  void setChannel(std::unique_ptr<net::IRtspChannel> channel);

  RtspOutcome run(RtspResult& result, const std::atomic<bool>* cancel);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarro::client::rtsp
