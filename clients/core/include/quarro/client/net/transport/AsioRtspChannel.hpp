// The default RTSP channel: a fresh TCP connection per request, retried while the host's port is not yet
// open, the reply read until the host closes. Reads are bounded in time and stop when the session cancels.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "quarro/client/LogSink.hpp"
#include "quarro/client/net/transport/IRtspChannel.hpp"

namespace quarro::client::net {

class AsioRtspChannel final : public IRtspChannel {
 public:
  struct Timing {
    std::chrono::milliseconds portWait{10000};      // how long a closed port is retried
    std::chrono::milliseconds retryDelay{100};      // pause between connection attempts
    std::chrono::milliseconds replyTimeout{10000};  // longest wait for the host to finish its reply
  };

  AsioRtspChannel(std::string host, std::uint16_t port, const std::atomic<bool>* cancelFlag, LogSink log);
  AsioRtspChannel(std::string host, std::uint16_t port, const std::atomic<bool>* cancelFlag, LogSink log,
                  Timing timing);
  ~AsioRtspChannel() override;

  int request(const Bytes& in, Bytes& out) override;
  std::string lastError() const override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarro::client::net
