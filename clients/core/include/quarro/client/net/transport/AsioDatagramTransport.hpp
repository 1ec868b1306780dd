// The default datagram transport: a connected UDP socket served by an Asio I/O thread of its own.
#pragma once

#include <memory>

#include "quarro/client/LogSink.hpp"
#include "quarro/client/net/transport/IDatagramTransport.hpp"

namespace quarro::client::net {

class AsioDatagramTransport final : public IDatagramTransport {
 public:
  AsioDatagramTransport(std::string name, LogSink log);
  ~AsioDatagramTransport() override;
  AsioDatagramTransport(const AsioDatagramTransport&) = delete;
  AsioDatagramTransport& operator=(const AsioDatagramTransport&) = delete;

  bool open(const std::string& host, std::uint16_t port) override;
  void close() override;
  void send(const std::uint8_t* data, std::size_t length) override;
  void setOnDatagram(DatagramHandler handler) override;
  std::uint64_t scheduleEvery(std::chrono::milliseconds period, Job job) override;
  void cancelTimer(std::uint64_t id) override;
  void post(Job job) override;
  void setOnState(StateHandler handler) override;

 private:
  struct Impl;
  // Shared with the I/O thread, so that when the last owner drops the transport on that thread, the
  // thread still finishes its turn on live state and frees it after.
  std::shared_ptr<Impl> impl_;
};

}  // namespace quarro::client::net
