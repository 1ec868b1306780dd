// The video datagram format: header parsing, FEC geometry, the frame header and the Annex-B helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "quarro/client/VideoCodec.hpp"
#include "quarro/client/video/BlockGeometry.hpp"
#include "quarro/client/video/FecInfo.hpp"
#include "quarro/client/video/FrameHeader.hpp"
#include "quarro/client/video/ParsedPacket.hpp"

namespace quarro::client::video {

// Free functions that turn raw datagram and frame bytes into plain structs. The FecInfo and RTP
// sequence in a parsed packet are the inputs geometryFromFirstPacket needs to size a block.
inline constexpr std::size_t kVideoHeaderBytes = 32;
inline constexpr std::size_t kShardHeaderBytes = 16;

// By the bit ranges in FecInfo, 0x01402140 holds 5 data shards, shard index 2 and 20 percent
// parity.
FecInfo parseFecInfo(std::uint32_t word);
int parityCountFor(int dataShards, int percent, int minParity);
BlockGeometry geometryFromFirstPacket(std::uint16_t rtpSequence, const FecInfo& fec, int minParity);
ParsedPacket parsePacket(const std::uint8_t* bytes, std::size_t length);
FrameHeader parseFrameHeader(const std::uint8_t* bytes, std::size_t length);
int normalizeFrameType(std::uint8_t frameType);

std::vector<std::size_t> annexBNalOffsets(const std::uint8_t* bytes, std::size_t length);
int nalType(std::uint8_t byte, VideoCodec codec);
bool isParameterSetNal(int type, VideoCodec codec);
// Needs the codec because type numbers differ: an IDR slice is 5 in H.264 but 19 or 20 in HEVC.
bool isIdrNal(int type, VideoCodec codec);

}  // namespace quarro::client::video
