// One video datagram's header fields; `payload` points into the datagram and lives only as long as it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quarro/client/video/FecInfo.hpp"

namespace quarro::client::video {

struct ParsedPacket {
  bool valid = false;
  std::uint16_t rtpSequence = 0;
  std::uint32_t rtpTimestamp = 0;
  std::uint32_t streamPacketIndex = 0;
  std::uint32_t frameIndex = 0;
  std::uint8_t flags = 0;
  std::uint8_t extraFlags = 0;
  std::uint8_t multiFecFlags = 0;
  std::uint8_t multiFecBlocks = 0;
  FecInfo fec;
  const std::uint8_t* payload = nullptr;
  std::size_t payloadLength = 0;
};

}  // namespace quarro::client::video
