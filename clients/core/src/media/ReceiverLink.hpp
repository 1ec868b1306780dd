// The UDP side both media receivers share: the transport, the keep-alive pings every 500 ms and the stop
// flag. Pings and payload changes run on the transport's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "quarro/client/Bytes.hpp"
#include "quarro/client/IStreamListener.hpp"
#include "quarro/client/net/transport/IDatagramTransport.hpp"

namespace quarro::client::media {

class ReceiverLink {
 public:
  // `name` tags the transport and the link's log lines ("audio-rx", "video-rx").
  ReceiverLink(std::string name, IStreamListener* listener, Bytes pingPayload);
  ReceiverLink(const ReceiverLink&) = delete;
  ReceiverLink& operator=(const ReceiverLink&) = delete;

  void setTransport(std::unique_ptr<net::IDatagramTransport> transport);
  // Clears the stop flag and the ping sequence; the first step of a start.
  void reset();
  // Opens the transport (a UDP one unless a test set its own), then pings now and every 500 ms.
  bool open(const std::string& host, std::uint16_t port, net::IDatagramTransport::DatagramHandler onDatagram);
  // Closes the transport once; later calls do nothing.
  void stop();
  // Swaps the ping payload and restarts the sequence, on the transport's thread when there is one.
  void setPingPayload(Bytes payload);
  // Runs `job` on the transport's thread, or here when there is no transport yet.
  void onTransportThread(net::IDatagramTransport::Job job);

 private:
  void log(const std::string& line) const;
  void sendOnePing();

  std::string name_;
  IStreamListener* listener_ = nullptr;
  Bytes pingPayload_;
  std::uint32_t pingCount_ = 0;
  std::uint64_t pingTimer_ = 0;
  std::atomic<bool> stopped_{false};
  // Last, so it closes first when the link goes.
  std::unique_ptr<net::IDatagramTransport> transport_;
};

}  // namespace quarro::client::media
