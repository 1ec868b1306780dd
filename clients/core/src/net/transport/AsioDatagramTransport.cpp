// A connected UDP socket on an Asio I/O thread of its own; receives, sends, timers and posted jobs all run
// on that thread, so the socket and the timer table need no lock.
#include "quarro/client/net/transport/AsioDatagramTransport.hpp"

#include <sys/socket.h>

#include <array>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cerrno>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace quarro::client::net {

namespace asio = boost::asio;
using udp = asio::ip::udp;

namespace {

constexpr std::size_t kMaxDatagram = 4096;  // longer datagrams are cut to this
// Datagrams taken per receive call; the buffers are allocated once and reused for every batch.
constexpr unsigned kBatch = 32;
// Full batches handed out in one go before timers and posted work get their turn.
constexpr int kBatchesPerTurn = 8;

}  // namespace

struct AsioDatagramTransport::Impl {
  std::string name;
  LogSink log;
  DatagramHandler onDatagram;
  StateHandler onState;
  asio::io_context io;
  udp::socket socket{io};
  std::map<std::uint64_t, std::unique_ptr<asio::steady_timer>> timers;
  std::vector<std::uint8_t> recvBuffers = std::vector<std::uint8_t>(kBatch * kMaxDatagram);
  std::array<iovec, kBatch> recvSlices{};
  std::array<mmsghdr, kBatch> recvMessages{};
  std::thread ioThread;
  std::atomic<std::thread::id> ioThreadId{};  // lets close() on the I/O thread skip the join lock
  std::mutex joinMutex;
  std::atomic<bool> stopped{false};
  std::atomic<std::uint64_t> nextTimerId{1};

  void say(const std::string& line) const {
    if (log) log(line);
  }

  void fail(const std::string& line, const std::string& error) {
    say(line);
    if (onState) onState(false, error);
  }

  Impl() {
    for (std::size_t i = 0; i < kBatch; ++i) {
      recvSlices[i] = {recvBuffers.data() + i * kMaxDatagram, kMaxDatagram};
      recvMessages[i].msg_hdr.msg_iov = &recvSlices[i];
      recvMessages[i].msg_hdr.msg_iovlen = 1;
    }
  }

  // Waits until the socket is readable, then drains it. With the one I/O thread nothing can take the
  // readiness between the drain finding the socket empty and this wait being queued.
  void awaitDatagrams() {
    socket.async_wait(udp::socket::wait_read, [this](const boost::system::error_code& ec) {
      if (stopped) return;
      if (ec) {
        awaitDatagrams();
      } else {
        drain();
      }
    });
  }

  // Hands out what the socket holds, batch by batch, each datagram in place.
  void drain() {
    for (int turn = 0; turn < kBatchesPerTurn; ++turn) {
      const int n = ::recvmmsg(socket.native_handle(), recvMessages.data(), kBatch, MSG_DONTWAIT, nullptr);
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        continue;  // a reported error (say, an ICMP refusal) is cleared by reporting it; read on
      }
      for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
        if (stopped) return;
        const std::size_t length = recvMessages[i].msg_len;
        if (length > 0 && onDatagram) onDatagram(recvBuffers.data() + i * kMaxDatagram, length);
      }
      if (stopped) return;
      if (static_cast<unsigned>(n) < kBatch) break;  // the socket was empty when the call returned
      if (turn + 1 == kBatchesPerTurn) {
        asio::post(io, [this] {
          if (!stopped) drain();
        });
        return;
      }
    }
    awaitDatagrams();
  }

  void armTimer(std::uint64_t id, std::chrono::milliseconds period, const Job& job) {
    const auto it = timers.find(id);
    if (it == timers.end()) return;
    it->second->expires_after(period);
    it->second->async_wait([this, id, period, job](const boost::system::error_code& ec) {
      // An expiry already queued when cancelTimer removed the entry must not run the job.
      if (ec || stopped || !timers.contains(id)) return;
      job();
      if (timers.contains(id)) armTimer(id, period, job);
    });
  }

  void joinUnlessSelf() {
    // The I/O thread must not wait on the lock: another closer may hold it while joining this very thread.
    if (ioThreadId.load() == std::this_thread::get_id()) return;
    std::lock_guard lock(joinMutex);
    if (ioThread.joinable()) ioThread.join();
  }
};

AsioDatagramTransport::AsioDatagramTransport(std::string name, LogSink log)
    : impl_(std::make_shared<Impl>()) {
  impl_->name = std::move(name);
  impl_->log = std::move(log);
}

AsioDatagramTransport::~AsioDatagramTransport() {
  close();
  std::lock_guard lock(impl_->joinMutex);
  // Destroyed on its own thread: the thread's share of the state outlives this and goes when run() returns.
  if (impl_->ioThread.joinable()) impl_->ioThread.detach();
}

bool AsioDatagramTransport::open(const std::string& host, std::uint16_t port) {
  Impl& d = *impl_;
  d.stopped = false;
  d.io.restart();
  boost::system::error_code ec;
  udp::resolver resolver(d.io);
  const auto results = resolver.resolve(host, std::to_string(port), ec);
  if (ec || results.empty()) {
    const std::string error = ec ? ec.message() : "no address";
    d.fail(d.name + ": resolve " + host + ":" + std::to_string(port) + " \u2014 " + error, error);
    return false;
  }
  const udp::endpoint endpoint = results.begin()->endpoint();
  d.socket.open(endpoint.protocol(), ec);
  if (ec) {
    d.fail(d.name + ": socket open \u2014 " + ec.message(), ec.message());
    return false;
  }
  d.socket.connect(endpoint, ec);
  if (ec) {
    boost::system::error_code ignored;
    d.socket.close(ignored);
    d.fail(d.name + ": connect " + endpoint.address().to_string() + " \u2014 " + ec.message(), ec.message());
    return false;
  }
  // Datagrams may already be waiting: drain first, then wait.
  asio::post(d.io, [&d] {
    if (!d.stopped) d.drain();
  });
  d.ioThread = std::thread([self = impl_] {
    Impl& d = *self;
    d.ioThreadId = std::this_thread::get_id();
    try {
      d.io.run();
    } catch (...) {
      d.say(d.name + ": uncaught exception in io thread");
    }
  });
  if (d.onState) d.onState(true, "");
  return true;
}

void AsioDatagramTransport::close() {
  Impl& d = *impl_;
  if (d.stopped.exchange(true)) {
    d.joinUnlessSelf();
    return;
  }
  d.io.stop();
  d.joinUnlessSelf();
  boost::system::error_code ignored;
  d.socket.close(ignored);
  d.timers.clear();
}

void AsioDatagramTransport::send(const std::uint8_t* data, std::size_t length) {
  auto copy = std::make_shared<std::vector<std::uint8_t>>(data, data + length);
  asio::post(impl_->io, [d = impl_.get(), copy] {
    if (d->stopped) return;
    boost::system::error_code ignored;
    d->socket.send(asio::buffer(*copy), 0, ignored);
  });
}

void AsioDatagramTransport::setOnDatagram(DatagramHandler handler) {
  impl_->onDatagram = std::move(handler);
}

void AsioDatagramTransport::setOnState(StateHandler handler) {
  impl_->onState = std::move(handler);
}

std::uint64_t AsioDatagramTransport::scheduleEvery(std::chrono::milliseconds period, Job job) {
  const std::uint64_t id = impl_->nextTimerId++;
  asio::post(impl_->io, [d = impl_.get(), id, period, job = std::move(job)] {
    if (d->stopped) return;
    d->timers[id] = std::make_unique<asio::steady_timer>(d->io);
    d->armTimer(id, period, job);
  });
  return id;
}

void AsioDatagramTransport::cancelTimer(std::uint64_t id) {
  asio::post(impl_->io, [d = impl_.get(), id] {
    const auto it = d->timers.find(id);
    if (it == d->timers.end()) return;
    it->second->cancel();
    d->timers.erase(it);
  });
}

void AsioDatagramTransport::post(Job job) {
  asio::post(impl_->io, std::move(job));
}

}  // namespace quarro::client::net
