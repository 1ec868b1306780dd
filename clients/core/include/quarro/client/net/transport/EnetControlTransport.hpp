// The default control transport: one ENet client host with one peer and a loop thread that services it.
#pragma once

#include <memory>

#include "quarro/client/LogSink.hpp"
#include "quarro/client/net/transport/IControlTransport.hpp"

namespace quarro::client::net {

class EnetControlTransport final : public IControlTransport {
 public:
  EnetControlTransport(std::string name, LogSink log, std::size_t channelLimit, std::uint32_t peerTimeoutMs);
  ~EnetControlTransport() override;
  EnetControlTransport(const EnetControlTransport&) = delete;
  EnetControlTransport& operator=(const EnetControlTransport&) = delete;

  bool connect(const std::string& host, std::uint16_t port, std::uint32_t connectData,
               int timeoutMs) override;
  void setCancelFlag(const std::atomic<bool>* flag) override;
  bool send(std::uint8_t channel, const Bytes& bytes) override;
  void setOnMessage(MessageHandler handler) override;
  void setOnConnected(Callback callback) override;
  void setOnDisconnected(Callback callback) override;
  std::uint64_t scheduleEvery(std::chrono::milliseconds period, Callback job) override;
  void cancelTimer(std::uint64_t id) override;
  std::uint32_t roundTripTimeMs() const override;
  std::uint32_t roundTripVarianceMs() const override;
  void disconnect() override;

  // How many transports of this process hold the ENet library right now.
  static int libraryUsers();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarro::client::net
