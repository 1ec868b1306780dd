// One audio datagram (RTP data or FEC) as parsed; pointers refer into the datagram.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarro::client::audio {

inline constexpr std::uint8_t kAudioDataType = 97;
inline constexpr std::uint8_t kAudioFecType = 127;

struct AudioPacket {
  bool valid = false;
  bool isFec = false;
  std::uint16_t rtpSequence = 0;
  std::uint32_t rtpTimestamp = 0;
  std::uint8_t fecShardIndex = 0;
  std::uint16_t baseSequence = 0;
  const std::uint8_t* payload = nullptr;
  std::size_t payloadLength = 0;
  const std::uint8_t* packet = nullptr;  // data packets only
  std::size_t packetLength = 0;
};

AudioPacket parseAudioPacket(const std::uint8_t* bytes, std::size_t length);

}  // namespace quarro::client::audio
