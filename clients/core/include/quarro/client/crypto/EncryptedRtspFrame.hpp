// The encrypted framing that wraps each RTSP request and reply when the session asks for it.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "quarro/client/Bytes.hpp"

namespace quarro::client::crypto {

inline constexpr std::uint32_t kEncryptedRtspMaxCiphertext = 65536;

struct RtspFrameError {
  int kind = 0;  // the handshake's error kind: 2 cut short, 5 cipher, 6 framing
  std::string message;
};

// BE32(n | 0x80000000), BE32(seq), tag, ciphertext of the text under nonce (seq, 'C', 'R').
std::expected<Bytes, RtspFrameError> wrapRtspRequest(const std::string& text, const Bytes& key,
                                                     std::uint32_t seq);

// Reads the first frame of a reply under nonce (frame seq, 'H', 'R'); later bytes are ignored.
std::expected<std::string, RtspFrameError> unwrapRtspReply(const Bytes& reply, const Bytes& key);

}  // namespace quarro::client::crypto
