// The nonce layouts of the stream's encrypted wire formats.
#include "quarro/client/crypto/Nonce.hpp"

namespace quarro::client::crypto {

Bytes buildGcmIv(std::uint32_t seq, char first, char second) {
  Bytes iv(12, 0);
  for (int i = 0; i < 4; ++i) iv[i] = static_cast<std::uint8_t>(seq >> (8 * i));
  iv[10] = static_cast<std::uint8_t>(first);
  iv[11] = static_cast<std::uint8_t>(second);
  return iv;
}

Bytes buildCbcAudioIv(std::uint32_t keyId, std::uint16_t seq) {
  const std::uint32_t sum = keyId + seq;  // wraps on purpose
  Bytes iv(16, 0);
  for (int i = 0; i < 4; ++i) iv[i] = static_cast<std::uint8_t>(sum >> (24 - 8 * i));
  return iv;
}

}  // namespace quarro::client::crypto
