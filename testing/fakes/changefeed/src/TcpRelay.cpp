// A loopback TCP relay with one thread per connection, for counting connections and cutting them mid-reply.
#include "quarro/testing/TcpRelay.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quarro::testing {

// State shared by the acceptor thread, the relay workers and the public calls. The mutex guards
// the worker list, the descriptors, the cuts and the counters; `stopping` is atomic because stop()
// sets it without the lock.
struct TcpRelay::Impl {
  std::uint16_t target = 0;
  int listenFd = -1;
  std::uint16_t port = 0;
  std::thread acceptor;
  mutable std::mutex mutex;
  std::vector<std::thread> workers;
  std::vector<int> openFds;
  // Connection index, counted from 0 in the order of accepting, to the number of reply bytes let
  // through.
  std::map<std::size_t, std::size_t> cuts;
  std::size_t accepted = 0;
  std::size_t open = 0;
  std::size_t maxOpen = 0;
  std::atomic<bool> stopping{false};

  void relay(int client, std::size_t index) {
    int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(target);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::optional<std::size_t> cut;
    {
      std::lock_guard lock(mutex);
      openFds.push_back(server);
      // The cut is read once, as the connection starts, so cutAfter() has to be called before that
      // connection is made.
      if (auto it = cuts.find(index); it != cuts.end()) cut = it->second;
    }
    if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      std::size_t fromServer = 0;
      char buf[16384];
      for (;;) {
        pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(fds, 2, -1) <= 0) break;
        if (fds[0].revents) {
          const ssize_t n = ::recv(client, buf, sizeof buf, 0);
          if (n <= 0 || ::send(server, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
        }
        if (fds[1].revents) {
          std::size_t want = sizeof buf;
          // With a cut of 20000, a full first read of 16384 bytes leaves 3616 for the next. The
          // subtraction cannot wrap, because the loop ends once the cut is reached. A cut of 0
          // ends the connection when the server first has something to read.
          if (cut) want = std::min(want, *cut - fromServer);
          if (want == 0) break;
          const ssize_t n = ::recv(server, buf, want, 0);
          if (n <= 0 || ::send(client, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
          fromServer += static_cast<std::size_t>(n);
          if (cut && fromServer >= *cut) break;
        }
      }
    }
    // The descriptors leave the list and are closed under one lock; otherwise stop() could shut
    // down a number the system had already given to another socket.
    std::lock_guard lock(mutex);
    for (int fd : {client, server}) {
      std::erase(openFds, fd);
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
    }
    --open;
  }
};

TcpRelay::TcpRelay(std::uint16_t targetPort) : impl_(std::make_unique<Impl>()) {
  impl_->target = targetPort;
}

TcpRelay::~TcpRelay() {
  stop();
}

void TcpRelay::start() {
  Impl& d = *impl_;
  d.listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(d.listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(d.listenFd, 64) != 0) {
    throw std::runtime_error("relay: cannot listen");
  }
  // The bind left the port at 0, so the kernel picked one and it has to be read back.
  socklen_t len = sizeof addr;
  ::getsockname(d.listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
  d.port = ntohs(addr.sin_port);
  d.acceptor = std::thread([&d] {
    for (;;) {
      const int client = ::accept(d.listenFd, nullptr, nullptr);
      if (client < 0) return;
      std::lock_guard lock(d.mutex);
      if (d.stopping) {
        ::close(client);
        return;
      }
      const std::size_t index = d.accepted++;
      d.maxOpen = std::max(d.maxOpen, ++d.open);
      d.openFds.push_back(client);
      d.workers.emplace_back([&d, client, index] { d.relay(client, index); });
    }
  });
}

void TcpRelay::stop() {
  Impl& d = *impl_;
  // Makes a second call harmless, such as the destructor's after an explicit stop().
  if (d.listenFd < 0) return;
  d.stopping = true;
  ::shutdown(d.listenFd, SHUT_RDWR);
  // Once the acceptor has ended no worker can be added, so the list taken below is complete.
  if (d.acceptor.joinable()) d.acceptor.join();
  ::close(d.listenFd);
  d.listenFd = -1;
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(d.mutex);
    // Wakes the workers that wait in poll without a timeout.
    for (int fd : d.openFds) ::shutdown(fd, SHUT_RDWR);
    // Moved out so that the joins run without the lock, which each worker needs on its way out.
    workers = std::move(d.workers);
  }
  for (auto& t : workers) t.join();
}

std::uint16_t TcpRelay::port() const {
  return impl_->port;
}

void TcpRelay::cutAfter(std::size_t index, std::size_t bytes) {
  std::lock_guard lock(impl_->mutex);
  impl_->cuts[index] = bytes;
}

std::size_t TcpRelay::connectionsAccepted() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->accepted;
}

std::size_t TcpRelay::maxConcurrent() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->maxOpen;
}

}  // namespace quarro::testing
