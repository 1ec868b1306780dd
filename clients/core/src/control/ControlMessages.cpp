// The control channel's wire format. Integers are little-endian except the 4-byte termination code.
#include "quarro/client/control/ControlMessages.hpp"

#include <algorithm>

#include "quarro/client/crypto/Aes.hpp"
#include "quarro/client/crypto/Nonce.hpp"

namespace quarro::client::control {

namespace {

// Builds and parses the control channel's messages. A payload gets a type and length in front, is
// sealed with AES-GCM, and travels behind a 24-byte clear header; parseFrame() undoes this in
// reverse. The functions keep no state, so the caller supplies the sequence numbers and must keep
// them unique for a key and direction.
constexpr std::size_t kFrameHeader = 24;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kChunkHeader = 8;

void putLe16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void putLe32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint16_t getLe16(const Bytes& in, std::size_t at) {
  return static_cast<std::uint16_t>(in[at] | (in[at + 1] << 8));
}

std::uint32_t getLe32(const Bytes& in, std::size_t at) {
  return std::uint32_t{in[at]} | (std::uint32_t{in[at + 1]} << 8) | (std::uint32_t{in[at + 2]} << 16) |
         (std::uint32_t{in[at + 3]} << 24);
}

}  // namespace

Bytes buildInnerMessage(std::uint16_t type, const Bytes& payload) {
  Bytes out;
  out.reserve(4 + payload.size());
  putLe16(out, type);
  putLe16(out, static_cast<std::uint16_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// Layout: marker at 0, length of tag plus ciphertext at 2, sequence at 4, tag at 8, ciphertext
// from 24. A 6-byte payload makes a 10-byte inner message, a length field of 26 and a 34-byte
// frame. An empty result means failure.
Bytes buildFrame(std::uint16_t type, const Bytes& payload, std::uint32_t seq, char direction,
                 const Bytes& key) {
  if (key.size() != 16) return {};
  const Bytes inner = buildInnerMessage(type, payload);
  const crypto::GcmResult sealed = crypto::aesGcmEncrypt(inner, key, crypto::buildGcmIv(seq, direction, 'C'));
  if (!sealed.ok || sealed.tag.size() != kTagSize) return {};
  Bytes frame;
  frame.reserve(kFrameHeader + sealed.ciphertext.size());
  putLe16(frame, 0x0001);
  putLe16(frame, static_cast<std::uint16_t>(sealed.ciphertext.size() + kTagSize));
  putLe32(frame, seq);
  frame.insert(frame.end(), sealed.tag.begin(), sealed.tag.end());
  frame.insert(frame.end(), sealed.ciphertext.begin(), sealed.ciphertext.end());
  return frame;
}

// The direction must be the sender's, because it is part of the IV along with the sequence number.
// out is written only on success.
bool parseFrame(const Bytes& frame, char direction, const Bytes& key, TParsedFrame& out) {
  if (frame.size() < kFrameHeader || key.size() != 16 || getLe16(frame, 0) != 0x0001) return false;
  const std::uint32_t seq = getLe32(frame, 4);
  const Bytes tag(frame.begin() + 8, frame.begin() + kFrameHeader);
  const Bytes cipher(frame.begin() + kFrameHeader, frame.end());
  const Bytes plain = crypto::aesGcmDecrypt(cipher, tag, key, crypto::buildGcmIv(seq, direction, 'C'));
  if (plain.size() < 4) return false;
  // The inner length is capped at what was decrypted: a declared 20 with 12 bytes present yields
  // 12, and surplus bytes are ignored.
  const std::size_t length = std::min<std::size_t>(getLe16(plain, 2), plain.size() - 4);
  out.seq = seq;
  out.type = getLe16(plain, 0);
  out.payload.assign(plain.begin() + 4, plain.begin() + 4 + static_cast<std::ptrdiff_t>(length));
  return true;
}

Bytes buildPingPayload() {
  Bytes out;
  putLe16(out, 4);
  putLe32(out, 0);
  return out;
}

// Five words and one byte make 21 bytes; zeros fill the rest up to 32.
Bytes buildLossStatsPayload(std::uint32_t value) {
  Bytes out;
  putLe32(out, 0);
  putLe32(out, 1000);
  putLe32(out, 0);
  putLe32(out, 0);
  putLe32(out, value);
  out.push_back(0x14);
  out.resize(32, 0);
  return out;
}

Bytes buildStartAPayload() {
  return {};
}

Bytes buildStartBPayload() {
  return Bytes(14, 0);
}

// Six words, 24 bytes in all, with first at offset 0 and last at offset 8.
Bytes buildRfiPayload(std::uint32_t first, std::uint32_t last) {
  Bytes out;
  for (std::uint32_t word : {first, 0u, last, 0u, 0u, 0u}) putLe32(out, word);
  return out;
}

// Empty or oversized text gives no chunks, which callers take as nothing to send.
std::vector<Bytes> buildClipboardChunks(const std::string& text) {
  std::vector<Bytes> chunks;
  if (text.empty() || text.size() > kClipboardMaxText) return chunks;
  for (std::size_t at = 0; at < text.size(); at += kClipboardChunkData) {
    const std::size_t n = std::min(kClipboardChunkData, text.size() - at);
    Bytes chunk;
    chunk.reserve(kChunkHeader + n);
    // Bit 0 marks the first chunk and bit 1 the last, so three chunks carry 1, 0 and 2, and a text
    // that fits in one carries 3.
    chunk.push_back(static_cast<std::uint8_t>((at == 0 ? 1 : 0) | (at + n == text.size() ? 2 : 0)));
    chunk.push_back(0);
    putLe16(chunk, 0);
    putLe32(chunk, static_cast<std::uint32_t>(text.size()));
    chunk.insert(chunk.end(), text.begin() + static_cast<std::ptrdiff_t>(at),
                 text.begin() + static_cast<std::ptrdiff_t>(at + n));
    chunks.push_back(std::move(chunk));
  }
  return chunks;
}

// Four bytes are read high byte first, so 80 00 00 01 becomes a negative code. Two or three bytes
// use the first two as little-endian, where 00 01 reads as 0x0100 and maps to link lost, as does
// anything shorter.
std::int32_t parseTerminationCode(const Bytes& payload) {
  if (payload.size() >= 4) {
    const std::uint32_t code = (std::uint32_t{payload[0]} << 24) | (std::uint32_t{payload[1]} << 16) |
                               (std::uint32_t{payload[2]} << 8) | std::uint32_t{payload[3]};
    return static_cast<std::int32_t>(code);
  }
  if (payload.size() >= 2) {
    const std::uint16_t code = getLe16(payload, 0);
    return code == 0x0100 ? kTerminationLinkLost : code;
  }
  return kTerminationLinkLost;
}

bool isDisplacedTermination(std::int32_t code) {
  return code == kTerminationDisplaced;
}

}  // namespace quarro::client::control
