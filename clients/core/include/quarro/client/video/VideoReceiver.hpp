// Receives one session's video: pings the host, decrypts and assembles datagrams into frames, hands
// each frame to the listener as a decode unit and asks for an IDR when a frame is lost.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "quarro/client/IStreamListener.hpp"
#include "quarro/client/net/transport/IDatagramTransport.hpp"
#include "quarro/client/video/VideoReceiverConfig.hpp"

namespace quarro::client::video {

class VideoReceiver {
 public:
  VideoReceiver(VideoReceiverConfig config, IStreamListener* listener, std::function<void()> requestIdr);
  ~VideoReceiver();
  VideoReceiver(const VideoReceiver&) = delete;
  VideoReceiver& operator=(const VideoReceiver&) = delete;

  void setTransport(std::unique_ptr<net::IDatagramTransport> transport);
  bool start();
  void stop();
  void setPingPayload(Bytes payload);

  // Feeds one datagram as the transport would; I/O thread only (public for tests and benchmarks).
  void onDatagram(const std::uint8_t* bytes, std::size_t length);

  std::uint32_t droppedFrames() const;
  std::uint32_t framesAssembled() const;
  std::uint64_t totalBytes() const;
  double avgHostLatencyMs() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarro::client::video
