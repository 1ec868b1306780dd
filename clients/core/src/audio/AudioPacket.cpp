// Parsing of audio RTP data and FEC datagrams.
#include "quarro/client/audio/AudioPacket.hpp"

namespace quarro::client::audio {

// Checks length and type, then reads big-endian header fields and points payload into the caller's
// buffer without copying, so the buffer must outlive the result.
AudioPacket parseAudioPacket(const std::uint8_t* bytes, std::size_t length) {
  AudioPacket p;
  if (bytes == nullptr || length < 12) return p;
  const std::uint8_t type = bytes[1];
  if (type != kAudioDataType && type != kAudioFecType) return p;
  p.rtpSequence = static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]);
  p.rtpTimestamp = std::uint32_t{bytes[4]} << 24 | std::uint32_t{bytes[5]} << 16 |
                   std::uint32_t{bytes[6]} << 8 | std::uint32_t{bytes[7]};
  if (type == kAudioFecType) {
    // This return leaves sequence and timestamp filled in but never reaches the line that sets
    // valid, so callers must test valid first. Exactly 24 bytes passes with an empty payload.
    if (length < 24) return p;
    p.isFec = true;
    p.fecShardIndex = bytes[12];
    p.baseSequence = static_cast<std::uint16_t>(bytes[14] << 8 | bytes[15]);
    p.payload = bytes + 24;
    p.payloadLength = length - 24;
  } else {
    p.payload = bytes + 12;
    p.payloadLength = length - 12;
    p.packet = bytes;
    p.packetLength = length;
  }
  p.valid = true;
  return p;
}

}  // namespace quarro::client::audio
