// A streaming host's control side on 127.0.0.1: an ENet server that decrypts the client's control frames,
// checks their sequence numbers and sends termination, rumble, cursor and clipboard messages on demand.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quarro::testing {

class FakeControlHost {
 public:
  struct Frame {
    std::uint8_t channel = 0;
    std::uint32_t seq = 0;
    std::uint16_t type = 0;
    std::vector<std::uint8_t> payload;
  };

  explicit FakeControlHost(std::vector<std::uint8_t> key);
  ~FakeControlHost();
  FakeControlHost(const FakeControlHost&) = delete;
  FakeControlHost& operator=(const FakeControlHost&) = delete;

  // Listens on 127.0.0.1 at a free UDP port and returns it.
  std::uint16_t start();
  void stop();

  // What the client sent, decrypted, in arrival order.
  std::vector<Frame> frames() const;
  std::uint32_t connectData() const;
  bool peerConnected() const;
  int decryptFailures() const;
  int sequenceViolations() const;  // frames whose number was not above the previous one
  int disconnects() const;

  // Polls frames() until `count` frames of `type` arrived or the time is over.
  bool waitForType(std::uint16_t type, std::size_t count, std::chrono::milliseconds timeout) const;
  bool waitForPeer(std::chrono::milliseconds timeout) const;

  // Host messages; each is encrypted with the host's next sequence number unless `seq` is given.
  void sendMessage(std::uint16_t type, const std::vector<std::uint8_t>& payload, long long seq = -1,
                   std::uint8_t channel = 0);
  void sendTermination(const std::vector<std::uint8_t>& payload);
  void sendRumble(std::uint16_t controller, std::uint16_t low, std::uint16_t high);
  void sendCursor(bool hasImage, std::uint16_t width, std::uint16_t height, std::uint16_t hotX,
                  std::uint16_t hotY, const std::vector<std::uint8_t>& pixels);
  void sendClipboard(const std::string& text);
  void sendRawPacket(const std::vector<std::uint8_t>& bytes, std::uint8_t channel = 0);
  void sendTamperedMessage(std::uint16_t type, const std::vector<std::uint8_t>& payload);
  // Closes the link from the host's side.
  void disconnectPeer();
  // Stops answering anything, as a host that died would.
  void freeze();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarro::testing
