// The fake host's own AES-128-GCM and nonce code, written apart from the client's so that a mistake made
// the same way on both sides cannot hide.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace quarro::testing::hostcipher {

using Bytes = std::vector<std::uint8_t>;

struct Sealed {
  Bytes ciphertext;
  Bytes tag;
};

Bytes nonce(std::uint32_t seq, char direction, char stream);
std::optional<Sealed> seal(const Bytes& plain, const Bytes& key, const Bytes& iv);
std::optional<Bytes> open(const Bytes& cipher, const Bytes& tag, const Bytes& key, const Bytes& iv);

}  // namespace quarro::testing::hostcipher
