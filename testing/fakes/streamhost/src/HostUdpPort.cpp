// The fake host's media port: binding, the ping-recording receive thread and sending to the client.
#include "HostUdpPort.hpp"

#include <boost/asio/socket_base.hpp>

namespace quarro::testing {

using boost::asio::ip::udp;

// Runs a loopback UDP socket with one background receive thread. start binds the socket and
// launches receiveLoop, which stores each datagram and its sender under the mutex and wakes
// waitForPing; send then transmits to that sender. Destruction goes through stop, so the thread is
// joined before the members it uses disappear.
HostUdpPort::~HostUdpPort() {
  stop();
}

std::uint16_t HostUdpPort::start(int sendBufferBytes) {
  socket_.open(udp::v4());
  socket_.bind(udp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
  if (sendBufferBytes > 0) socket_.set_option(boost::asio::socket_base::send_buffer_size(sendBufferBytes));
  // Set before the thread starts, or receiveLoop could read false and exit at once.
  running_.store(true);
  receiver_ = std::thread([this] { receiveLoop(); });
  return socket_.local_endpoint().port();
}

bool HostUdpPort::stop() {
  // The exchange lets one caller do the teardown; a later stop returns false.
  if (!running_.exchange(false)) return false;
  boost::system::error_code ec;
  // Clearing running_ does not wake a blocked receive_from, so the socket is torn down before the
  // join.
  socket_.shutdown(udp::socket::shutdown_both, ec);
  socket_.close(ec);
  if (receiver_.joinable()) receiver_.join();
  return true;
}

bool HostUdpPort::waitForPing(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return pinged_.wait_for(lock, timeout, [this] { return haveClient_; });
}

std::vector<HostUdpPort::Bytes> HostUdpPort::pings() const {
  std::lock_guard lock(mutex_);
  return pings_;
}

bool HostUdpPort::haveClient() const {
  std::lock_guard lock(mutex_);
  return haveClient_;
}

void HostUdpPort::send(const Bytes& datagram) {
  udp::endpoint to;
  {
    // Copies the endpoint so that the lock is not held while sending.
    std::lock_guard lock(mutex_);
    to = client_;
  }
  boost::system::error_code ec;
  socket_.send_to(boost::asio::buffer(datagram), to, 0, ec);
}

void HostUdpPort::receiveLoop() {
  Bytes buffer(2048);
  while (running_.load()) {
    udp::endpoint from;
    boost::system::error_code ec;
    const std::size_t n = socket_.receive_from(boost::asio::buffer(buffer), from, 0, ec);
    if (ec) {
      if (!running_.load()) return;
      continue;
    }
    std::lock_guard lock(mutex_);
    pings_.emplace_back(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    client_ = from;
    haveClient_ = true;
    pinged_.notify_all();
  }
}

}  // namespace quarro::testing
