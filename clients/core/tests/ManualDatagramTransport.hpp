// The stream core tests' in-memory datagram transport; brings the recording listener along for its users.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RecordingListener.hpp"
#include "quarro/client/net/transport/IDatagramTransport.hpp"

namespace quarro::client::testing {

// Runs posted work and timers only when the test says so; records what was sent.
class ManualDatagramTransport : public net::IDatagramTransport {
 public:
  struct Shared {
    std::vector<std::vector<std::uint8_t>> sent;
    std::vector<Job> posted;
    std::vector<Job> timers;
    DatagramHandler handler;
    bool openResult = true;
    bool closed = false;
  };
  explicit ManualDatagramTransport(Shared& shared) : s_(shared) {}
  bool open(const std::string&, std::uint16_t) override { return s_.openResult; }
  void close() override { s_.closed = true; }
  void send(const std::uint8_t* data, std::size_t length) override {
    s_.sent.emplace_back(data, data + length);
  }
  void setOnDatagram(DatagramHandler handler) override { s_.handler = std::move(handler); }
  std::uint64_t scheduleEvery(std::chrono::milliseconds, Job job) override {
    s_.timers.push_back(std::move(job));
    return s_.timers.size();
  }
  void cancelTimer(std::uint64_t) override {}
  void post(Job job) override { s_.posted.push_back(std::move(job)); }
  void setOnState(StateHandler) override {}

  static void runPosted(Shared& s) {
    auto jobs = std::move(s.posted);
    s.posted.clear();
    for (auto& j : jobs) j();
  }

 private:
  Shared& s_;
};

}  // namespace quarro::client::testing
