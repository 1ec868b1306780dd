// One ENet client host with one peer. connect() brings the link up on the caller's thread; afterwards the
// loop thread services the host, runs the periodic jobs and delivers messages, while send() may come from any
// thread. ENet is not thread-safe, so every call into it after connect() holds `enetMutex`; the loop lets go
// of it while it waits on the socket and while callbacks run, so a send never waits behind the wait or a
// handler.
#include "quarro/client/net/transport/EnetControlTransport.hpp"

#include <enet/enet.h>

#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace quarro::client::net {

using Clock = std::chrono::steady_clock;

namespace {

// The ENet library is initialised by its first user in the process and released by its last.
struct LibraryUsers {
  // Keeps one ENet connection from set-up to teardown and counts the library's users in the
  // process. connect() takes a library use, makes the host, waits for the peer and then starts the
  // loop thread. Each turn of the loop runs the jobs that are due, services the host once and
  // hands on at most one event. disconnect() stops the loop first, then closes the peer, the host
  // and the library use in that order. Timers sit behind a mutex of their own, apart from the one
  // for ENet.
  std::mutex mutex;
  int count = 0;
};

LibraryUsers& libraryUsersState() {
  static LibraryUsers users;
  return users;
}

bool acquireLibrary() {
  LibraryUsers& u = libraryUsersState();
  std::lock_guard lock(u.mutex);
  // The mutex is held through the initialisation, so a second user cannot go on before it has
  // finished; a failure leaves the count at 0 and the next caller tries again.
  if (u.count == 0 && enet_initialize() != 0) return false;
  ++u.count;
  return true;
}

void releaseLibrary() {
  LibraryUsers& u = libraryUsersState();
  std::lock_guard lock(u.mutex);
  if (u.count > 0 && --u.count == 0) enet_deinitialize();
}

struct PeriodicTimer {
  std::uint64_t id = 0;
  std::chrono::milliseconds period{0};
  Clock::time_point due;
  IControlTransport::Callback job;
  bool cancelled = false;
};

}  // namespace

struct EnetControlTransport::Impl {
  std::string name;
  LogSink log;
  std::size_t channelLimit = 0;
  std::uint32_t peerTimeoutMs = 0;
  MessageHandler onMessage;
  Callback onConnected;
  Callback onDisconnected;
  // Copied from the peer by the loop so that readers need no `enetMutex`; 0 until the first copy,
  // and the last value stays when the peer has gone.
  std::atomic<std::uint32_t> roundTripMs{0};
  std::atomic<std::uint32_t> roundTripVarianceMs{0};
  // Made by connect() and destroyed by disconnect(). The peer is a slot inside the host, so it is
  // set to null but not freed on its own.
  ENetHost* host = nullptr;
  ENetPeer* peer = nullptr;
  bool holdsLibrary = false;
  const std::atomic<bool>* cancelFlag = nullptr;
  std::thread loopThread;
  std::mutex joinMutex;
  std::atomic<bool> stopped{false};
  std::atomic<bool> connected{false};
  std::mutex enetMutex;
  std::mutex timerMutex;
  std::list<PeriodicTimer> timers;
  std::atomic<std::uint64_t> nextTimerId{1};

  void say(const std::string& text) const {
    if (log) log(name + text);
  }

  void joinUnlessSelf() {
    std::lock_guard lock(joinMutex);
    if (loopThread.joinable() && loopThread.get_id() != std::this_thread::get_id()) loopThread.join();
  }

  void loop() {
    try {
      if (onConnected) onConnected();
      std::vector<Callback> dueJobs;
      while (!stopped) {
        const auto now = Clock::now();
        dueJobs.clear();
        {
          std::lock_guard lock(timerMutex);
          // Due jobs are copied here and run after the lock is released, so a job may itself call
          // scheduleEvery() or cancelTimer() without deadlock.
          for (PeriodicTimer& t : timers) {
            if (t.cancelled || t.due > now) continue;
            dueJobs.push_back(t.job);
            // Counting from the old due time avoids drift: due at 1000 with period 100 and run at
            // 1030, the next is 1100. If the loop comes as late as 1250, 1100 is already past, so
            // the missed runs are skipped and the next is 1350.
            t.due += t.period;
            if (t.due < now) t.due = now + t.period;
          }
        }
        for (const Callback& job : dueJobs) job();
        ENetEvent event;
        int serviced = 0;
        {
          std::lock_guard lock(enetMutex);
          if (peer) {
            roundTripMs = peer->roundTripTime;
            roundTripVarianceMs = peer->roundTripTimeVariance;
          }
          serviced = enet_host_service(host, &event, 0);
          // The peer is cleared under the same lock, so send() already returns false by the time
          // onDisconnected runs.
          if (serviced > 0 && event.type == ENET_EVENT_TYPE_DISCONNECT) {
            connected = false;
            peer = nullptr;
          }
        }
        if (serviced <= 0) {
          // Nothing to hand on: sleep until a datagram comes or the next resend is due.
          enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
          // The 10 ms cap bounds how late a due timer or a stop is noticed on a quiet link.
          enet_socket_wait(host->socket, &condition, 10);
          continue;
        }
        if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
          say(": ENet peer disconnected");
          if (onDisconnected) onDisconnected();
          return;
        }
        if (event.type == ENET_EVENT_TYPE_RECEIVE) {
          // A received packet belongs to us alone once the host handed it over.
          if (onMessage) onMessage(event.channelID, event.packet->data, event.packet->dataLength);
          enet_packet_destroy(event.packet);
        }
      }
    } catch (...) {
      say(": uncaught exception in loop thread");
    }
  }
};

EnetControlTransport::EnetControlTransport(std::string name, LogSink log, std::size_t channelLimit,
                                           std::uint32_t peerTimeoutMs)
    : impl_(std::make_unique<Impl>()) {
  impl_->name = std::move(name);
  impl_->log = std::move(log);
  impl_->channelLimit = channelLimit;
  impl_->peerTimeoutMs = peerTimeoutMs;
}

EnetControlTransport::~EnetControlTransport() {
  disconnect();
  std::lock_guard lock(impl_->joinMutex);
  if (impl_->loopThread.joinable()) impl_->loopThread.detach();  // destroyed from its own loop thread
}

int EnetControlTransport::libraryUsers() {
  LibraryUsers& u = libraryUsersState();
  std::lock_guard lock(u.mutex);
  return u.count;
}

bool EnetControlTransport::connect(const std::string& hostName, std::uint16_t port, std::uint32_t connectData,
                                   int timeoutMs) {
  Impl& d = *impl_;
  if (!acquireLibrary()) {
    d.say(": enet_initialize failed");
    return false;
  }
  d.holdsLibrary = true;
  d.host = enet_host_create(nullptr, 1, d.channelLimit, 0, 0);
  if (!d.host) {
    releaseLibrary();
    d.holdsLibrary = false;
    d.say(": enet_host_create failed");
    return false;
  }
  ENetAddress address{};
  // From here on a failure leaves the host and the library use in place; disconnect(), which the
  // destructor also calls, gives them back.
  if (enet_address_set_host(&address, hostName.c_str()) != 0) {
    d.say(": enet_address_set_host failed for " + hostName);
    return false;
  }
  address.port = port;
  d.peer = enet_host_connect(d.host, &address, d.channelLimit, connectData);
  if (!d.peer) {
    d.say(": enet_host_connect failed (no free peer)");
    return false;
  }
  // The 0 selects ENet's default retry limit; with minimum and maximum equal, time alone decides
  // when a peer that stops acknowledging is dropped.
  enet_peer_timeout(d.peer, 0, d.peerTimeoutMs, d.peerTimeoutMs);

  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < deadline) {
    if (d.cancelFlag && d.cancelFlag->load()) {
      d.say(": ENet CONNECT cancelled");
      enet_peer_reset(d.peer);
      d.peer = nullptr;
      return false;
    }
    ENetEvent event;
    if (enet_host_service(d.host, &event, 100) <= 0) continue;
    if (event.type == ENET_EVENT_TYPE_CONNECT) {
      // Set before the thread starts, so onConnected can already send.
      d.connected = true;
      d.say(": ENet peer established (connect-data=" + std::to_string(connectData) + ")");
      d.loopThread = std::thread([&d] { d.loop(); });
      return true;
    }
    if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
  }
  enet_peer_reset(d.peer);
  d.peer = nullptr;
  d.say(": ENet CONNECT timeout");
  return false;
}

void EnetControlTransport::setCancelFlag(const std::atomic<bool>* flag) {
  impl_->cancelFlag = flag;
}

bool EnetControlTransport::send(std::uint8_t channel, const Bytes& bytes) {
  Impl& d = *impl_;
  if (bytes.empty()) return false;
  std::lock_guard lock(d.enetMutex);
  if (!d.peer || !d.connected) return false;
  ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
  if (!packet) return false;
  // ENet takes the packet over only when this succeeds; on failure, as with a channel the peer
  // lacks, it is still ours to free.
  if (enet_peer_send(d.peer, channel, packet) != 0) {
    enet_packet_destroy(packet);
    return false;
  }
  // Sends now instead of at the loop's next pass. True means handed to the socket layer, not
  // acknowledged by the host.
  enet_host_flush(d.host);
  return true;
}

// The loop thread reads the handler without a lock, so set it before connect(); the same holds for
// the two callbacks below.
void EnetControlTransport::setOnMessage(MessageHandler handler) {
  impl_->onMessage = std::move(handler);
}
void EnetControlTransport::setOnConnected(Callback callback) {
  impl_->onConnected = std::move(callback);
}
void EnetControlTransport::setOnDisconnected(Callback callback) {
  impl_->onDisconnected = std::move(callback);
}

std::uint64_t EnetControlTransport::scheduleEvery(std::chrono::milliseconds period, Callback job) {
  const std::uint64_t id = impl_->nextTimerId++;
  std::lock_guard lock(impl_->timerMutex);
  // The first run comes one period after this call, even if the loop has not started; a timer that
  // is overdue by then runs on the first pass.
  impl_->timers.push_back(PeriodicTimer{id, period, Clock::now() + period, std::move(job), false});
  return id;
}

void EnetControlTransport::cancelTimer(std::uint64_t id) {
  std::lock_guard lock(impl_->timerMutex);
  for (PeriodicTimer& t : impl_->timers) {
    // The entry stays in the list, marked, and the loop passes over it; an unknown id changes
    // nothing.
    if (t.id == id) t.cancelled = true;
  }
}

std::uint32_t EnetControlTransport::roundTripTimeMs() const {
  return impl_->roundTripMs;
}
std::uint32_t EnetControlTransport::roundTripVarianceMs() const {
  return impl_->roundTripVarianceMs;
}

void EnetControlTransport::disconnect() {
  Impl& d = *impl_;
  if (d.stopped.exchange(true)) {
    d.joinUnlessSelf();
    return;
  }
  // Has to come before `enetMutex` is taken: the loop needs that mutex on each pass, so holding it
  // here could block the join forever.
  d.joinUnlessSelf();
  // A send from another thread may still come while the host goes.
  std::lock_guard lock(d.enetMutex);
  if (d.host && d.peer) {
    // This only queues the request; the host must be serviced for it to go out and for the answer
    // to come in, which gets about a second.
    enet_peer_disconnect(d.peer, 0);
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    bool gone = false;
    while (!gone && Clock::now() < deadline) {
      ENetEvent event;
      if (enet_host_service(d.host, &event, 50) <= 0) continue;
      if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
      if (event.type == ENET_EVENT_TYPE_DISCONNECT) gone = true;
    }
    d.peer = nullptr;
  }
  if (d.host) {
    enet_host_destroy(d.host);
    d.host = nullptr;
  }
  if (d.holdsLibrary) {
    d.holdsLibrary = false;
    releaseLibrary();
  }
}

}  // namespace quarro::client::net
