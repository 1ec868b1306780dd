// A datagram link that opens, sends nowhere and never runs its timers: the target hands the receiver
// its datagrams itself.
#pragma once

#include "quarro/client/net/transport/IDatagramTransport.hpp"

namespace quarro::testing {

class QuietDatagramTransport : public client::net::IDatagramTransport {
 public:
  bool open(const std::string&, std::uint16_t) override { return true; }
  void close() override {}
  void send(const std::uint8_t*, std::size_t) override {}
  void setOnDatagram(DatagramHandler) override {}
  std::uint64_t scheduleEvery(std::chrono::milliseconds, Job) override { return 1; }
  void cancelTimer(std::uint64_t) override {}
  void post(Job) override {}
  void setOnState(StateHandler) override {}
};

}  // namespace quarro::testing
