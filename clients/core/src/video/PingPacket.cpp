// Keep-alive pings of the media receivers.
#include "quarro/client/video/PingPacket.hpp"

namespace quarro::client::udp {

Bytes buildPingPacket(const Bytes& payload, std::uint32_t sequence) {
  Bytes out(payload);
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(sequence >> shift));
  return out;
}

Bytes buildLegacyPingPacket() {
  return Bytes{'P', 'I', 'N', 'G'};
}

}  // namespace quarro::client::udp
