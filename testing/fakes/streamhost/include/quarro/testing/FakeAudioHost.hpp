// A streaming host's audio side on 127.0.0.1: encodes PCM into 5 ms Opus frames of its own, and sends them
// as RTP audio with two FEC packets per block of four (the fixed parity matrix), optionally AES-CBC
// encrypted, dropping the sequence numbers it is told to.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quarro::testing {

class FakeAudioHost {
 public:
  struct Encryption {
    std::vector<std::uint8_t> key;  // 16 bytes
    std::uint32_t keyId = 0;
  };

  FakeAudioHost();
  ~FakeAudioHost();
  FakeAudioHost(const FakeAudioHost&) = delete;
  FakeAudioHost& operator=(const FakeAudioHost&) = delete;

  std::uint16_t start();
  void stop();

  bool waitForPing(std::chrono::milliseconds timeout) const;
  std::vector<std::vector<std::uint8_t>> pings() const;

  // Interleaved stereo 48 kHz PCM to encode from (looped); silence when never given.
  void setSource(std::vector<std::int16_t> stereoPcm);
  // Reads a 16-bit PCM WAV file's samples; nothing when it cannot.
  static std::optional<std::vector<std::int16_t>> loadWav(const std::string& path);

  void setFirstSequence(std::uint16_t sequence);  // rounded down to a block boundary
  void setEncryption(std::optional<Encryption> encryption);
  // Data sequence numbers (and FEC packets by (base sequence, 4 or 5)) never to send.
  void setDrops(std::set<std::uint16_t> dataDrops, std::set<std::pair<std::uint16_t, int>> fecDrops = {});

  // Encodes and sends `frames` frames (a whole number of blocks is sent; the last block is completed).
  int sendFrames(int frames);
  std::uint16_t nextSequence() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarro::testing
