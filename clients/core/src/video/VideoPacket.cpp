// Parsing of video datagrams and frame headers, FEC geometry and the Annex-B helpers.
#include "quarro/client/video/VideoPacket.hpp"

#include <algorithm>

namespace quarro::client::video {
namespace {

// Reads the fixed-layout headers of video datagrams and frames and answers small questions about
// FEC sizes and NAL units. parsePacket() takes the RTP fields as big-endian and the rest as
// little-endian, and has parseFecInfo() unpack the FEC word that geometryFromFirstPacket() later
// turns into shard counts. parseFrameHeader() is for the joined bytes of a frame, not for a
// datagram. No state is kept between calls.
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
         std::uint32_t{p[3]};
}

}  // namespace

// The low four bits are ignored. 0x02805140 gives 10 data shards, shard index 5 and 20 percent
// parity.
FecInfo parseFecInfo(std::uint32_t word) {
  return FecInfo{.dataShards = static_cast<int>((word >> 22) & 0x3FF),
                 .parityPercent = static_cast<int>((word >> 4) & 0xFF),
                 .shardIndex = static_cast<int>((word >> 12) & 0x3FF)};
}

// Rounds up, then applies the floor: 10 shards at 25 percent give (250 + 99) / 100 = 3, while 1
// shard at 20 percent gives 1, which a minParity of 2 raises to 2.
int parityCountFor(int dataShards, int percent, int minParity) {
  if (dataShards < 1) return 0;
  return std::max((dataShards * percent + 99) / 100, minParity);
}

BlockGeometry geometryFromFirstPacket(std::uint16_t /*rtpSequence*/, const FecInfo& fec, int minParity) {
  return BlockGeometry{.dataShards = fec.dataShards,
                       .parityShards = parityCountFor(fec.dataShards, fec.parityPercent, minParity),
                       .parityPercent = fec.parityPercent};
}

ParsedPacket parsePacket(const std::uint8_t* bytes, std::size_t length) {
  ParsedPacket p;
  if (bytes == nullptr || length < kVideoHeaderBytes) return p;
  if ((bytes[0] & 0x10) == 0 || bytes[1] != 0) return p;
  p.rtpSequence = static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]);
  p.rtpTimestamp = be32(bytes + 4);
  p.streamPacketIndex = le32(bytes + 16);
  p.frameIndex = le32(bytes + 20);
  p.flags = bytes[24];
  p.extraFlags = bytes[25];
  p.multiFecFlags = bytes[26];
  p.multiFecBlocks = bytes[27];
  p.fec = parseFecInfo(le32(bytes + 28));
  // Points into the caller's buffer, so the packet is usable only while that buffer lives.
  p.payload = bytes + kVideoHeaderBytes;
  p.payloadLength = length - kVideoHeaderBytes;
  p.valid = true;
  return p;
}

FrameHeader parseFrameHeader(const std::uint8_t* bytes, std::size_t length) {
  if (bytes == nullptr || length < 8) return {};
  return FrameHeader{.frameType = bytes[0],
                     .hostLatency = static_cast<std::uint16_t>(bytes[2] | bytes[3] << 8),
                     .lastShardUsed = le32(bytes + 4)};
}

int normalizeFrameType(std::uint8_t frameType) {
  return frameType == 2 || frameType == 5 ? 1 : 0;
}

// Gives the offset just behind each 00 00 01. A four-byte start code matches through its last
// three bytes, so 00 00 00 01 67 yields 4; a start code at the very end yields nothing.
std::vector<std::size_t> annexBNalOffsets(const std::uint8_t* bytes, std::size_t length) {
  std::vector<std::size_t> out;
  if (bytes == nullptr || length < 4) return out;
  for (std::size_t i = 0; i + 3 <= length;) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
      if (i + 3 < length) out.push_back(i + 3);
      i += 3;
    } else {
      ++i;
    }
  }
  return out;
}

// The HEVC type sits in bits 1 to 6, the other in the low five: 0x40 gives 32, 0x67 gives 7.
int nalType(std::uint8_t byte, VideoCodec codec) {
  return codec == VideoCodec::hevc ? (byte >> 1) & 0x3F : byte & 0x1F;
}

bool isParameterSetNal(int type, VideoCodec codec) {
  return codec == VideoCodec::hevc ? type >= 32 && type <= 34 : type == 7 || type == 8;
}

// For HEVC, type 21 (CRA) counts along with the two IDR types.
bool isIdrNal(int type, VideoCodec codec) {
  return codec == VideoCodec::hevc ? type >= 19 && type <= 21 : type == 5;
}

}  // namespace quarro::client::video
