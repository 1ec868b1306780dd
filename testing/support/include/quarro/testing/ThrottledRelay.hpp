// A TCP relay on 127.0.0.1 in front of a loopback server that behaves like a slow or failing link: it caps
// the bytes per second of each direction (one cap per direction, shared by every connection as one link
// would), holds every byte while stalled, and resets every open connection on command.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quarro::testing {

class ThrottledRelay {
 public:
  enum class Direction { up, down };  // up: from the client to the server; down: back
  static constexpr std::uint64_t kUnlimited = 0;

  // Listens at once on a loopback port the system picks; throws when it cannot.
  explicit ThrottledRelay(std::uint16_t targetPort, std::uint64_t upBytesPerSecond = kUnlimited,
                          std::uint64_t downBytesPerSecond = kUnlimited)
      : target_(targetPort) {
    setRate(Direction::up, upBytesPerSecond);
    setRate(Direction::down, downBytesPerSecond);
    stopFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Small buffers on our side, so what the link holds stays close to what a slow link holds.
    smallBuffers(listenFd_);
    sockaddr_in addr = loopback(0);
    if (stopFd_ < 0 || listenFd_ < 0 ||
        ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 64) != 0) {
      closeFd(listenFd_);
      closeFd(stopFd_);
      throw std::runtime_error("relay: cannot listen on loopback");
    }
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }

  // Resets every connection still open.
  ~ThrottledRelay() {
    std::uint64_t one = 1;
    if (::write(stopFd_, &one, sizeof one) < 0) {
      // The acceptor also stops when the listening socket is shut down below.
    }
    ::shutdown(listenFd_, SHUT_RDWR);
    acceptor_.join();
    cut();
    std::vector<std::shared_ptr<Connection>> connections;
    {
      std::lock_guard lock(mutex_);
      connections = connections_;
    }
    for (auto& c : connections) {
      for (auto& t : c->threads) {
        if (t.joinable()) t.join();
      }
    }
    closeFd(listenFd_);
    closeFd(stopFd_);
  }

  ThrottledRelay(const ThrottledRelay&) = delete;
  ThrottledRelay& operator=(const ThrottledRelay&) = delete;

  std::uint16_t port() const { return port_; }

  // Takes effect at once, for open connections too.
  void setRate(Direction direction, std::uint64_t bytesPerSecond) {
    std::lock_guard lock(mutex_);
    Bucket& b = buckets_[index(direction)];
    b.rate = bytesPerSecond;
    b.tokens = static_cast<double>(burst(b));
    b.last = Clock::now();
    wakeAll();
  }

  // When it returns, no byte moves in either direction until resume(). Connections are still accepted, and
  // what arrives meanwhile is held (see received()).
  void stall() {
    std::unique_lock lock(mutex_);
    stalled_ = true;
    changed_.wait(lock, [this] { return inFlight_ == 0; });
  }

  void resume() {
    std::lock_guard lock(mutex_);
    stalled_ = false;
    wakeAll();
  }

  // Resets every open connection on both sides (what the relay held is dropped); when it returns both peers
  // have been sent the reset. Later connections are relayed as usual.
  void cut() {
    std::unique_lock lock(mutex_);
    std::vector<std::shared_ptr<Connection>> cutNow;
    for (auto& c : connections_) {
      if (c->alive == 0) continue;
      c->dead = true;
      wake(*c);
      cutNow.push_back(c);
    }
    changed_.wait(lock, [&] {
      return std::all_of(cutNow.begin(), cutNow.end(), [](auto& c) { return c->alive == 0; });
    });
  }

  // Bytes read from the sending side, and bytes passed on to the other.
  std::uint64_t received(Direction direction) const {
    std::lock_guard lock(mutex_);
    return received_[index(direction)];
  }
  std::uint64_t forwarded(Direction direction) const {
    std::lock_guard lock(mutex_);
    return forwarded_[index(direction)];
  }
  std::size_t connectionsAccepted() const {
    std::lock_guard lock(mutex_);
    return accepted_;
  }

  // Each waits for its count to reach `count` and says whether it did; the limit only keeps a broken test
  // from hanging.
  bool waitReceived(Direction direction, std::uint64_t count,
                    std::chrono::milliseconds limit = std::chrono::seconds(60)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return received_[index(direction)] >= count; });
  }
  bool waitForwarded(Direction direction, std::uint64_t count,
                     std::chrono::milliseconds limit = std::chrono::seconds(60)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return forwarded_[index(direction)] >= count; });
  }
  bool waitConnections(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(60)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return accepted_ >= count; });
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kChunk = 64 * 1024;
  static constexpr int kSocketBuffer = 128 * 1024;

  struct Bucket {
    std::uint64_t rate = 0;
    double tokens = 0;
    Clock::time_point last = Clock::now();
  };

  struct Connection {
    int client = -1;
    int server = -1;
    int wake[2] = {-1, -1};  // one per direction's thread
    int alive = 2;           // threads still running; the last one closes the sockets
    bool dead = false;       // cut, or failed: the sockets are reset rather than closed
    std::thread threads[2];
  };

  static int index(Direction d) { return d == Direction::up ? 0 : 1; }

  static sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
  }

  static void smallBuffers(int fd) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketBuffer, sizeof kSocketBuffer);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketBuffer, sizeof kSocketBuffer);
  }

  static void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  // Closing with a zero linger sends a reset instead of an orderly end.
  static void reset(int fd) {
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd);
  }

  // A burst of 50 ms of the rate keeps sends few without letting the link run ahead of its cap.
  static std::uint64_t burst(const Bucket& b) { return std::max<std::uint64_t>(b.rate / 20, 1); }

  // Waits until `fd` is ready for `events` (or only for a wake-up when fd < 0) and says whether it is.
  static bool waitReady(int fd, short events, int wakeFd, int timeoutMs) {
    pollfd fds[2] = {{wakeFd, POLLIN, 0}, {fd, events, 0}};
    const int n = ::poll(fds, fd >= 0 ? 2 : 1, timeoutMs);
    if (n > 0 && fds[0].revents != 0) {
      std::uint64_t drained = 0;
      if (::read(wakeFd, &drained, sizeof drained) < 0) {
        // Another wake-up raced this one; the counter is read on the next round.
      }
    }
    return n > 0 && fd >= 0 && fds[1].revents != 0;
  }

  static void wake(const Connection& c) {
    const std::uint64_t one = 1;
    for (int fd : c.wake) {
      if (::write(fd, &one, sizeof one) < 0) {
        // The counter is already non-zero: the thread wakes anyway.
      }
    }
  }

  void wakeAll() {
    for (auto& c : connections_) {
      if (c->alive > 0) wake(*c);
    }
  }

  // Called with the lock held: how many of `want` bytes may go now, or 0 and how long until they may.
  std::size_t takeTokens(int d, std::size_t want, int& waitMs) {
    Bucket& b = buckets_[d];
    if (b.rate == kUnlimited) return want;
    const auto now = Clock::now();
    const double cap = static_cast<double>(burst(b));
    b.tokens = std::min(
        cap, b.tokens + static_cast<double>(b.rate) * std::chrono::duration<double>(now - b.last).count());
    b.last = now;
    const double need = std::min(static_cast<double>(want), cap);
    if (b.tokens >= need) {
      const auto grant = static_cast<std::size_t>(std::min(static_cast<double>(want), std::floor(b.tokens)));
      b.tokens -= static_cast<double>(grant);
      return grant;
    }
    waitMs =
        std::max(1, static_cast<int>(std::ceil((need - b.tokens) * 1000.0 / static_cast<double>(b.rate))));
    return 0;
  }

  void returnTokens(int d, std::size_t unused) {
    Bucket& b = buckets_[d];
    if (b.rate == kUnlimited) return;
    b.tokens = std::min(static_cast<double>(burst(b)), b.tokens + static_cast<double>(unused));
  }

  void acceptLoop() {
    for (;;) {
      pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents != 0) return;
      if (fds[0].revents == 0) continue;
      const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      smallBuffers(server);
      const sockaddr_in addr = loopback(target_);
      if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (server >= 0) ::close(server);
        reset(client);
        std::lock_guard lock(mutex_);
        ++accepted_;
        changed_.notify_all();
        continue;
      }
      const int one = 1;
      ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      auto c = std::make_shared<Connection>();
      c->client = client;
      c->server = server;
      c->wake[0] = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
      c->wake[1] = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
      std::lock_guard lock(mutex_);
      connections_.push_back(c);
      ++accepted_;
      c->threads[0] = std::thread([this, c] { pump(*c, Direction::up); });
      c->threads[1] = std::thread([this, c] { pump(*c, Direction::down); });
      changed_.notify_all();
    }
  }

  void pump(Connection& c, Direction direction) {
    const int d = index(direction);
    const int from = direction == Direction::up ? c.client : c.server;
    const int to = direction == Direction::up ? c.server : c.client;
    const int wakeFd = c.wake[d];
    std::vector<char> buffer(kChunk);
    std::size_t begin = 0;
    std::size_t end = 0;
    bool failed = false;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (c.dead) break;
      }
      if (begin == end) {
        begin = end = 0;
        if (!waitReady(from, POLLIN, wakeFd, -1)) continue;
        const ssize_t n = ::recv(from, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n == 0) {
          // The sender is done: pass its end on, unless the link is stalled or cut meanwhile.
          if (passEnd(c, to, wakeFd)) break;
          failed = true;
          break;
        }
        if (n < 0) {
          if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
          failed = true;
          break;
        }
        end = static_cast<std::size_t>(n);
        std::lock_guard lock(mutex_);
        received_[d] += end;
        changed_.notify_all();
        continue;
      }
      std::size_t grant = 0;
      int waitMs = -1;
      {
        std::lock_guard lock(mutex_);
        if (!stalled_ && !c.dead) grant = takeTokens(d, end - begin, waitMs);
        if (grant > 0) ++inFlight_;
      }
      if (grant == 0) {
        waitReady(-1, 0, wakeFd, waitMs);
        continue;
      }
      const ssize_t n = ::send(to, buffer.data() + begin, grant, MSG_DONTWAIT | MSG_NOSIGNAL);
      const int error = errno;
      {
        std::lock_guard lock(mutex_);
        --inFlight_;
        const std::size_t sent = n > 0 ? static_cast<std::size_t>(n) : 0;
        forwarded_[d] += sent;
        returnTokens(d, grant - sent);
        changed_.notify_all();
      }
      if (n > 0) {
        begin += static_cast<std::size_t>(n);
      } else if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) {
        waitReady(to, POLLOUT, wakeFd, -1);
      } else {
        failed = true;
        break;
      }
    }
    finish(c, failed);
  }

  // Shuts the receiver's side for writing once the link is not stalled; false when it was cut first.
  bool passEnd(Connection& c, int to, int wakeFd) {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (c.dead) return false;
        if (!stalled_) {
          ::shutdown(to, SHUT_WR);
          return true;
        }
      }
      waitReady(-1, 0, wakeFd, -1);
    }
  }

  void finish(Connection& c, bool failed) {
    std::lock_guard lock(mutex_);
    if (failed && !c.dead) {
      c.dead = true;
      wake(c);
    }
    if (--c.alive == 0) {
      for (int* fd : {&c.client, &c.server}) {
        if (c.dead) {
          reset(*fd);
        } else {
          ::close(*fd);
        }
        *fd = -1;
      }
      for (int& fd : c.wake) closeFd(fd);
    }
    changed_.notify_all();
  }

  std::uint16_t target_;
  std::uint16_t port_ = 0;
  int listenFd_ = -1;
  int stopFd_ = -1;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::shared_ptr<Connection>> connections_;
  Bucket buckets_[2];
  std::uint64_t received_[2] = {0, 0};
  std::uint64_t forwarded_[2] = {0, 0};
  std::size_t accepted_ = 0;
  int inFlight_ = 0;
  bool stalled_ = false;
};

}  // namespace quarro::testing
