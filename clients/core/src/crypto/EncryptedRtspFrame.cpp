// The encrypted RTSP framing: a 24-byte header (length with bit 31 set, sequence, GCM tag) and ciphertext.
#include "quarro/client/crypto/EncryptedRtspFrame.hpp"

#include "quarro/client/crypto/Aes.hpp"
#include "quarro/client/crypto/Nonce.hpp"

namespace quarro::client::crypto {

namespace {

// Seals a request into one frame and opens one reply frame, with the same key type and header
// layout in both directions. The nonce comes from the sequence number carried in the header plus
// two marks, 'C' and 'R' for requests, 'H' and 'R' for replies, so equal numbers in the two
// directions still give different nonces. Errors carry 2 for short input, 5 for a cipher failure
// and 6 for an unacceptable length word.
constexpr std::size_t kHeader = 24;

void putBe32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Reads four bytes without a bounds check; the caller makes sure that the whole header is there
// first.
std::uint32_t getBe32(const Bytes& in, std::size_t at) {
  return (std::uint32_t{in[at]} << 24) | (std::uint32_t{in[at + 1]} << 16) |
         (std::uint32_t{in[at + 2]} << 8) | std::uint32_t{in[at + 3]};
}

}  // namespace

std::expected<Bytes, RtspFrameError> wrapRtspRequest(const std::string& text, const Bytes& key,
                                                     std::uint32_t seq) {
  const Bytes plain(text.begin(), text.end());
  const GcmResult sealed = aesGcmEncrypt(plain, key, buildGcmIv(seq, 'C', 'R'));
  // Bit 31 of the length word is the flag, which leaves 31 bits for the length itself.
  if (!sealed.ok || sealed.ciphertext.size() > 0x7FFFFFFFu) {
    return std::unexpected(RtspFrameError{5, "enc-RTSP encrypt failed"});
  }
  Bytes frame;
  frame.reserve(kHeader + sealed.ciphertext.size());
  putBe32(frame, static_cast<std::uint32_t>(sealed.ciphertext.size()) | 0x80000000u);
  putBe32(frame, seq);
  frame.insert(frame.end(), sealed.tag.begin(), sealed.tag.end());
  frame.insert(frame.end(), sealed.ciphertext.begin(), sealed.ciphertext.end());
  return frame;
}

std::expected<std::string, RtspFrameError> unwrapRtspReply(const Bytes& reply, const Bytes& key) {
  if (reply.size() < kHeader)
    return std::unexpected(RtspFrameError{2, "enc-RTSP response shorter than header"});
  const std::uint32_t first = getBe32(reply, 0);
  if ((first & 0x80000000u) == 0) return std::unexpected(RtspFrameError{6, "plaintext frame on enc channel"});
  // A first word of 0x80000010 means 16 bytes of ciphertext, so the reply must hold at least 40
  // bytes. Bytes after that are ignored.
  const std::uint32_t n = first & 0x7FFFFFFFu;
  if (n > kEncryptedRtspMaxCiphertext) return std::unexpected(RtspFrameError{6, "enc-RTSP frame too large"});
  if (reply.size() < kHeader + n)
    return std::unexpected(RtspFrameError{2, "enc-RTSP response shorter than body"});
  const std::uint32_t seq = getBe32(reply, 4);
  const Bytes tag(reply.begin() + 8, reply.begin() + kHeader);
  const Bytes cipher(reply.begin() + kHeader, reply.begin() + kHeader + n);
  const Bytes plain = aesGcmDecrypt(cipher, tag, key, buildGcmIv(seq, 'H', 'R'));
  if (n > 0 && plain.empty())
    return std::unexpected(RtspFrameError{5, "enc-RTSP response: GCM verify failed"});
  return std::string(plain.begin(), plain.end());
}

}  // namespace quarro::client::crypto
