// The fake host's control side: one ENet server host serviced on a thread of its own. Commands from the test
// thread are queued and carried out on that thread, so ENet is only ever used by one thread.
#include "quarro/testing/FakeControlHost.hpp"

#include <enet/enet.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "HostCipher.hpp"

namespace quarro::testing {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

namespace {

void le16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xff));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void le32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 32; i += 8) out.push_back(static_cast<std::uint8_t>((v >> i) & 0xff));
}

std::uint32_t readLe32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}

}  // namespace

// Two threads share this state. The mutex guards the command queue, the recorded frames and the
// counters. The key is set before the thread starts, and hostSeq is touched only by commands on
// the service thread, so neither needs the lock. The running and frozen flags are atomic because
// run() reads them without it.
struct FakeControlHost::Impl {
  Bytes key;
  ENetHost* host = nullptr;
  ENetPeer* peer = nullptr;
  std::thread thread;
  std::atomic<bool> running{false};
  std::atomic<bool> frozen{false};
  mutable std::mutex mutex;
  std::vector<Frame> frames;
  std::deque<std::function<void()>> commands;
  std::uint32_t connectData = 0;
  bool connected = false;
  int decryptFailures = 0;
  int sequenceViolations = 0;
  int disconnects = 0;
  bool haveSeq = false;
  std::uint32_t lastSeq = 0;
  std::uint32_t hostSeq = 0;

  // Commands run on the service thread, in the order they were queued. One that is still queued
  // when run() ends is not carried out.
  void enqueue(std::function<void()> command) {
    std::lock_guard lock(mutex);
    commands.push_back(std::move(command));
  }

  // Builds a whole control frame: type 1, a length, the sequence number, the 16-byte tag and then
  // the ciphertext. The sealed part starts with its own four bytes, the message type and the
  // payload size, so a receiver learns the type only after opening it.
  Bytes seal(std::uint16_t type, const Bytes& payload, std::uint32_t seq, bool tamper) const {
    Bytes inner;
    le16(inner, type);
    le16(inner, static_cast<std::uint16_t>(payload.size()));
    inner.insert(inner.end(), payload.begin(), payload.end());
    // The nonce is built from the sequence number plus 'H', while receive() uses 'C', so equal
    // sequence numbers in the two directions still give different nonce inputs.
    const auto sealed = hostcipher::seal(inner, key, hostcipher::nonce(seq, 'H', 'C'));
    Bytes frame;
    le16(frame, 1);
    le16(frame, static_cast<std::uint16_t>(sealed->ciphertext.size() + 16));
    le32(frame, seq);
    Bytes tag = sealed->tag;
    // Flipping one bit after sealing leaves the frame well formed, with a tag that no longer
    // matches its ciphertext.
    if (tamper) tag[3] ^= 0x40;
    frame.insert(frame.end(), tag.begin(), tag.end());
    frame.insert(frame.end(), sealed->ciphertext.begin(), sealed->ciphertext.end());
    return frame;
  }

  // Must run on the service thread, since it uses peer and host without the lock. With no client
  // connected the bytes are dropped silently.
  void transmit(const Bytes& bytes, std::uint8_t channel) {
    if (!peer) return;
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    // ENet takes ownership of the packet only when the send succeeds, so on failure it has to be
    // destroyed here.
    if (enet_peer_send(peer, channel, packet) != 0) enet_packet_destroy(packet);
    enet_host_flush(host);
  }

  // Takes the mutex itself, and the mutex is not recursive, so run() must not hold it when
  // calling. A frame that fails a check adds to decryptFailures and is not recorded.
  void receive(std::uint8_t channel, const std::uint8_t* data, std::size_t length) {
    std::lock_guard lock(mutex);
    // 24 bytes is the fixed part: 2 for the type, 2 for the length, 4 for the sequence number and
    // 16 for the tag. The type must be 1 in little-endian order.
    if (length < 24 || data[0] != 1 || data[1] != 0) {
      ++decryptFailures;
      return;
    }
    const std::uint32_t seq = readLe32(data + 4);
    const Bytes tag(data + 8, data + 24);
    const Bytes cipher(data + 24, data + length);
    const auto plain = hostcipher::open(cipher, tag, key, hostcipher::nonce(seq, 'C', 'C'));
    if (!plain || plain->size() < 4) {
      ++decryptFailures;
      return;
    }
    // Numbers must strictly rise, but gaps are allowed: 5, 7, 7 counts one violation, for the
    // repeat. The offending frame is still recorded and becomes the new lastSeq, so after 9, 3, 4
    // the count is one, not two.
    if (haveSeq && seq <= lastSeq) ++sequenceViolations;
    haveSeq = true;
    lastSeq = seq;
    Frame f;
    f.channel = channel;
    f.seq = seq;
    f.type = static_cast<std::uint16_t>((*plain)[0] | ((*plain)[1] << 8));
    const std::size_t n = static_cast<std::size_t>((*plain)[2] | ((*plain)[3] << 8));
    // The size declared inside the message is capped at the bytes that really follow its four-byte
    // header, so a message declaring 100 with 10 present yields a 10-byte payload.
    f.payload.assign(plain->begin() + 4,
                     plain->begin() + 4 + static_cast<std::ptrdiff_t>(std::min(n, plain->size() - 4)));
    frames.push_back(std::move(f));
  }

  void run() {
    while (running) {
      std::deque<std::function<void()>> todo;
      {
        std::lock_guard lock(mutex);
        // Swapping the queue out lets the commands run without the lock, so callers can go on
        // queueing meanwhile. Commands queued during that time wait for the next pass.
        todo.swap(commands);
      }
      for (auto& command : todo) command();
      // While frozen, ENet is not serviced at all, so nothing is received or acknowledged and no
      // events arrive. Queued commands above still run, and the loop still notices when running is
      // cleared.
      if (frozen) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      ENetEvent event;
      // Waits at most 2 ms, which bounds how long a queued command or a stop() request is left
      // waiting. No event and an error are treated alike.
      if (enet_host_service(host, &event, 2) <= 0) continue;
      switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT: {
          std::lock_guard lock(mutex);
          peer = event.peer;
          connectData = event.data;
          connected = true;
          break;
        }
        case ENET_EVENT_TYPE_RECEIVE:
          receive(event.channelID, event.packet->data, event.packet->dataLength);
          enet_packet_destroy(event.packet);
          break;
        case ENET_EVENT_TYPE_DISCONNECT: {
          std::lock_guard lock(mutex);
          peer = nullptr;
          connected = false;
          ++disconnects;
          break;
        }
        default:
          break;
      }
    }
  }
};

FakeControlHost::FakeControlHost(std::vector<std::uint8_t> key) : impl_(std::make_unique<Impl>()) {
  impl_->key = std::move(key);
}

FakeControlHost::~FakeControlHost() {
  stop();
}

// Returns the port the host was bound to, or 0 if the ENet host could not be created, in which
// case no thread is started.
std::uint16_t FakeControlHost::start() {
  static const bool initialised = enet_initialize() == 0;  // never released: other users share the library
  (void)initialised;
  Impl& d = *impl_;
  ENetAddress address{};
  enet_address_set_host_ip(&address, "127.0.0.1");
  // Port 0 lets the system pick a free port, so it has to be read back from the socket afterwards.
  address.port = 0;
  d.host = enet_host_create(&address, 4, 48, 0, 0);
  if (!d.host) return 0;
  ENetAddress bound{};
  enet_socket_get_address(d.host->socket, &bound);
  d.running = true;
  d.thread = std::thread([&d] { d.run(); });
  return bound.port;
}

// May be called again, as the destructor does after an explicit stop: by then the thread is not
// joinable and the host is null.
void FakeControlHost::stop() {
  Impl& d = *impl_;
  d.running = false;
  // The thread must be gone before the host is destroyed, because run() may be inside
  // enet_host_service.
  if (d.thread.joinable()) d.thread.join();
  if (d.host) {
    enet_host_destroy(d.host);
    d.host = nullptr;
    d.peer = nullptr;
  }
}

std::vector<FakeControlHost::Frame> FakeControlHost::frames() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->frames;
}

std::uint32_t FakeControlHost::connectData() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connectData;
}

bool FakeControlHost::peerConnected() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connected;
}

int FakeControlHost::decryptFailures() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->decryptFailures;
}

int FakeControlHost::sequenceViolations() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->sequenceViolations;
}

int FakeControlHost::disconnects() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->disconnects;
}

// Counts over all frames recorded so far, not just those that arrive during the wait. The count is
// checked before the deadline, so a zero timeout still makes one check.
bool FakeControlHost::waitForType(std::uint16_t type, std::size_t count,
                                  std::chrono::milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    std::size_t seen = 0;
    for (const Frame& f : frames()) seen += f.type == type ? 1 : 0;
    if (seen >= count) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool FakeControlHost::waitForPeer(std::chrono::milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  while (!peerConnected()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A seq of zero or more is used as given and leaves the running counter alone; a negative one
// takes the next counter value. Sending with -1, 7, -1 on a new host gives 0, 7, 1.
void FakeControlHost::sendMessage(std::uint16_t type, const std::vector<std::uint8_t>& payload, long long seq,
                                  std::uint8_t channel) {
  Impl* d = impl_.get();
  d->enqueue([d, type, payload, seq, channel] {
    // The number is taken when the command runs, not when it is queued, so automatic numbers
    // follow sending order. It is used up even if no client is connected.
    const std::uint32_t n = seq >= 0 ? static_cast<std::uint32_t>(seq) : d->hostSeq++;
    d->transmit(d->seal(type, payload, n, false), channel);
  });
}

void FakeControlHost::sendTermination(const std::vector<std::uint8_t>& payload) {
  sendMessage(0x0109, payload);
}

// The three values follow four zero bytes, which makes a 10-byte payload.
void FakeControlHost::sendRumble(std::uint16_t controller, std::uint16_t low, std::uint16_t high) {
  Bytes p(4, 0);
  le16(p, controller);
  le16(p, low);
  le16(p, high);
  sendMessage(0x010B, p);
}

void FakeControlHost::sendCursor(bool hasImage, std::uint16_t width, std::uint16_t height, std::uint16_t hotX,
                                 std::uint16_t hotY, const std::vector<std::uint8_t>& pixels) {
  Bytes p{static_cast<std::uint8_t>(hasImage ? 1 : 0), 0};
  le16(p, width);
  le16(p, height);
  le16(p, hotX);
  le16(p, hotY);
  p.insert(p.end(), pixels.begin(), pixels.end());
  sendMessage(0x010C, p);
}

// Splits the text into messages that each carry flags, three zero bytes, the size of the whole
// text and one piece. Empty text sends nothing.
void FakeControlHost::sendClipboard(const std::string& text) {
  // Payload sizes travel in 16-bit fields, so a piece must stay well below 65536 bytes; with its
  // 8-byte header a full one is 60008.
  const std::size_t step = 60000;
  for (std::size_t at = 0; at < text.size(); at += step) {
    const std::size_t n = std::min(step, text.size() - at);
    // Bit 1 marks the first piece and bit 2 the last. A text of 130000 bytes goes out as 60000,
    // 60000 and 10000 with flags 1, 0 and 2; a short text is one piece with flags 3.
    Bytes p{static_cast<std::uint8_t>((at == 0 ? 1 : 0) | (at + n == text.size() ? 2 : 0)), 0, 0, 0};
    le32(p, static_cast<std::uint32_t>(text.size()));
    p.insert(p.end(), text.begin() + static_cast<std::ptrdiff_t>(at),
             text.begin() + static_cast<std::ptrdiff_t>(at + n));
    sendMessage(0x010D, p, -1, 2);
  }
}

void FakeControlHost::sendRawPacket(const std::vector<std::uint8_t>& bytes, std::uint8_t channel) {
  Impl* d = impl_.get();
  d->enqueue([d, bytes, channel] { d->transmit(bytes, channel); });
}

void FakeControlHost::sendTamperedMessage(std::uint16_t type, const std::vector<std::uint8_t>& payload) {
  Impl* d = impl_.get();
  d->enqueue([d, type, payload] { d->transmit(d->seal(type, payload, d->hostSeq++, true), 0); });
}

// This only starts the disconnect. The peer is cleared and disconnects() rises later, when run()
// receives the event from ENet.
void FakeControlHost::disconnectPeer() {
  Impl* d = impl_.get();
  d->enqueue([d] {
    if (d->peer) enet_peer_disconnect(d->peer, 0);
  });
}

void FakeControlHost::freeze() {
  impl_->frozen = true;
}

}  // namespace quarro::testing
