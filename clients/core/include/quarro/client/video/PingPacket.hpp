// The keep-alive pings both media receivers send to the host's UDP ports.
#pragma once

#include <cstdint>

#include "quarro/client/Bytes.hpp"

namespace quarro::client::udp {

// The 16-byte ping payload from the handshake followed by `sequence`, big-endian.
Bytes buildPingPacket(const Bytes& payload, std::uint32_t sequence);
// "PING": sent while no 16-byte payload is known.
Bytes buildLegacyPingPacket();

}  // namespace quarro::client::udp
