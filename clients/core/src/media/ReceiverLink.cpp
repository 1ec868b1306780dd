// The UDP side both media receivers share: transport set-up, keep-alive pings and stopping.
#include "media/ReceiverLink.hpp"

#include <chrono>
#include <utility>

#include "quarro/client/net/transport/AsioDatagramTransport.hpp"
#include "quarro/client/video/PingPacket.hpp"

namespace quarro::client::media {

// Runs a datagram transport for a media receiver and keeps pinging the host through it. A start is
// reset(), then open(), and stop() ends it. Once open, the ping payload and counter belong to the
// transport's thread and have no lock, which is why reset(), which writes the counter directly,
// has to come first.
ReceiverLink::ReceiverLink(std::string name, IStreamListener* listener, Bytes pingPayload)
    : name_(std::move(name)), listener_(listener), pingPayload_(std::move(pingPayload)) {}

void ReceiverLink::setTransport(std::unique_ptr<net::IDatagramTransport> transport) {
  transport_ = std::move(transport);
}

void ReceiverLink::reset() {
  stopped_.store(false);
  pingCount_ = 0;
}

bool ReceiverLink::open(const std::string& host, std::uint16_t port,
                        net::IDatagramTransport::DatagramHandler onDatagram) {
  if (!transport_) {
    IStreamListener* listener = listener_;
    transport_ = std::make_unique<net::AsioDatagramTransport>(name_, [listener](const std::string& line) {
      if (listener) listener->onLog(line);
    });
  }
  // The handler goes in before the open because datagrams can arrive as soon as the socket is up.
  transport_->setOnDatagram(std::move(onDatagram));
  if (!transport_->open(host, port)) {
    log(name_ + ": transport failed to open");
    return false;
  }
  // The timer first fires after a full period, so the first ping is posted separately: 0, 500,
  // 1000 ms.
  transport_->post([this] { sendOnePing(); });
  pingTimer_ = transport_->scheduleEvery(std::chrono::milliseconds(500), [this] { sendOnePing(); });
  return true;
}

void ReceiverLink::stop() {
  // The flag rises before the close, so a ping already queued sends nothing.
  if (stopped_.exchange(true)) return;
  if (transport_) transport_->close();
}

void ReceiverLink::setPingPayload(Bytes payload) {
  onTransportThread([this, p = std::move(payload)]() mutable {
    pingPayload_ = std::move(p);
    pingCount_ = 0;
  });
}

void ReceiverLink::onTransportThread(net::IDatagramTransport::Job job) {
  if (transport_) {
    transport_->post(std::move(job));
  } else {
    job();
  }
}

void ReceiverLink::log(const std::string& line) const {
  if (listener_) listener_->onLog(line);
}

void ReceiverLink::sendOnePing() {
  if (stopped_.load() || !transport_) return;
  Bytes ping;
  // A 16-byte payload goes out with the counter; any other size, empty included, gets the legacy
  // ping and leaves the counter alone.
  if (pingPayload_.size() == 16) {
    ping = udp::buildPingPacket(pingPayload_, pingCount_);
    ++pingCount_;
  } else {
    ping = udp::buildLegacyPingPacket();
  }
  transport_->send(ping.data(), ping.size());
}

}  // namespace quarro::client::media
