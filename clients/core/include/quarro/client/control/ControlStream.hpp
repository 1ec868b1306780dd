// Runs the encrypted control channel of one stream session: brings the link up, sends the start messages,
// pings, loss statistics and what other threads queue, and dispatches what the host sends.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "quarro/client/Bytes.hpp"
#include "quarro/client/IStreamListener.hpp"
#include "quarro/client/control/ControlConfig.hpp"
#include "quarro/client/net/transport/IControlTransport.hpp"

namespace quarro::client::control {

class ControlStream {
 public:
  ControlStream(ControlConfig config, IStreamListener* listener);
  ~ControlStream();
  ControlStream(const ControlStream&) = delete;
  ControlStream& operator=(const ControlStream&) = delete;

  bool init();
  void setTransport(std::unique_ptr<net::IControlTransport> transport);
  void setCancelFlag(const std::atomic<bool>* cancel);
  bool start();
  void stop();

  void requestIdr();
  void requestRefFrameInvalidation(std::uint32_t first, std::uint32_t last);
  void sendClipboardText(const std::string& text);
  void sendInput(const Bytes& packet, std::uint8_t channel);

  std::uint32_t roundTripTimeMs() const;
  std::uint32_t roundTripVarianceMs() const;

  // Builds a frame with the next sequence number and sends it at once; loop thread only.
  bool sendV2(std::uint16_t type, const Bytes& payload, std::uint8_t channel);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarro::client::control
