// The UDP link of a media receiver: one connected socket with its own I/O thread, timers and posted work.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace quarro::client::net {

class IDatagramTransport {
 public:
  using DatagramHandler = std::function<void(const std::uint8_t* data, std::size_t length)>;
  using StateHandler = std::function<void(bool ok, const std::string& message)>;
  using Job = std::function<void()>;

  virtual ~IDatagramTransport() = default;
  virtual bool open(const std::string& host, std::uint16_t port) = 0;
  virtual void close() = 0;
  virtual void send(const std::uint8_t* data, std::size_t length) = 0;
  virtual void setOnDatagram(DatagramHandler handler) = 0;
  virtual std::uint64_t scheduleEvery(std::chrono::milliseconds period, Job job) = 0;
  virtual void cancelTimer(std::uint64_t id) = 0;
  virtual void post(Job job) = 0;
  virtual void setOnState(StateHandler handler) = 0;
};

}  // namespace quarro::client::net
