// The fake host's media port: a UDP socket on 127.0.0.1 whose receive thread records every client ping
// and remembers the sender as the client to stream to.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

namespace quarro::testing {

class HostUdpPort {
 public:
  using Bytes = std::vector<std::uint8_t>;

  HostUdpPort() = default;
  ~HostUdpPort();
  HostUdpPort(const HostUdpPort&) = delete;
  HostUdpPort& operator=(const HostUdpPort&) = delete;

  // Binds port 0 and starts the receive thread; a positive `sendBufferBytes` enlarges the send buffer first.
  std::uint16_t start(int sendBufferBytes = 0);
  // Closes the socket and joins the receive thread; false when it was not running.
  bool stop();
  bool running() const { return running_.load(); }

  bool waitForPing(std::chrono::milliseconds timeout) const;
  std::vector<Bytes> pings() const;
  bool haveClient() const;
  // To the last pinging client; errors are dropped like a lossy network would.
  void send(const Bytes& datagram);

 private:
  void receiveLoop();

  boost::asio::io_context io_;
  boost::asio::ip::udp::socket socket_{io_};
  std::thread receiver_;
  std::atomic<bool> running_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable pinged_;
  std::vector<Bytes> pings_;
  boost::asio::ip::udp::endpoint client_;
  bool haveClient_ = false;
};

}  // namespace quarro::testing
