// One-shot SHA-256.
#include "quarro/platform/security/Sha256.hpp"

#include <openssl/sha.h>

namespace quarro::platform::security {

// Always 32 bytes; empty input is valid and gives the digest of the empty message.
Bytes sha256(ByteView data) {
  Bytes digest(SHA256_DIGEST_LENGTH);
  SHA256(data.data(), data.size(), digest.data());
  return digest;
}

}  // namespace quarro::platform::security
