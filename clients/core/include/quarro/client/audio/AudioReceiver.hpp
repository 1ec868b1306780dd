// Receives one session's sound: pings the host, decrypts data packets, reassembles and FEC-repairs the
// Opus stream, decodes it and hands each PCM frame to the listener after the warm-up.
#pragma once

#include <cstdint>
#include <memory>

#include "quarro/client/IStreamListener.hpp"
#include "quarro/client/audio/AudioReceiverConfig.hpp"
#include "quarro/client/net/transport/IDatagramTransport.hpp"

namespace quarro::client::audio {

class AudioReceiver {
 public:
  AudioReceiver(AudioReceiverConfig config, IStreamListener* listener);
  ~AudioReceiver();
  AudioReceiver(const AudioReceiver&) = delete;
  AudioReceiver& operator=(const AudioReceiver&) = delete;

  void setTransport(std::unique_ptr<net::IDatagramTransport> transport);
  bool start();
  void stop();
  void setPingPayload(Bytes payload);
  void setEncryption(bool encrypted, Bytes key, std::uint32_t keyId);

  // Feeds one datagram as the transport would; I/O thread only (public for tests).
  void onDatagram(const std::uint8_t* bytes, std::size_t length);

  int framesEmitted() const;
  int fecRecoveries() const;
  int framesLost() const;
  std::uint32_t framesDecoded() const;
  std::uint64_t totalBytes() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarro::client::audio
