// The reliable, channelled message link of the control channel, with a loop thread that runs periodic jobs.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "quarro/client/Bytes.hpp"

namespace quarro::client::net {

// Separates control traffic from the network library that carries it. Messages go out through send
// and come back through the MessageHandler, tagged with a channel in both directions, while two
// callbacks report the link coming up and going down. The number scheduleEvery returns is the
// handle cancelTimer takes.
class IControlTransport {
 public:
  using MessageHandler =
      std::function<void(std::uint8_t channel, const std::uint8_t* data, std::size_t length)>;
  using Callback = std::function<void()>;

  virtual ~IControlTransport() = default;
  virtual bool connect(const std::string& host, std::uint16_t port, std::uint32_t connectData,
                       int timeoutMs) = 0;
  // The flag stays owned by the caller and is read-only through this pointer, so it must outlive
  // its use here.
  virtual void setCancelFlag(const std::atomic<bool>* flag) = 0;
  virtual bool send(std::uint8_t channel, const Bytes& bytes) = 0;
  virtual void setOnMessage(MessageHandler handler) = 0;
  virtual void setOnConnected(Callback callback) = 0;
  virtual void setOnDisconnected(Callback callback) = 0;
  virtual std::uint64_t scheduleEvery(std::chrono::milliseconds period, Callback job) = 0;
  virtual void cancelTimer(std::uint64_t id) = 0;
  virtual std::uint32_t roundTripTimeMs() const = 0;
  virtual std::uint32_t roundTripVarianceMs() const = 0;
  virtual void disconnect() = 0;
};

}  // namespace quarro::client::net
