// SHA-256 and cryptographic random bytes over OpenSSL.
#include "quarro/client/crypto/Digest.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace quarro::client::crypto {

// Both functions return an empty buffer on failure, so callers tell success by the size.
Bytes sha256(const Bytes& data) {
  Bytes out(32);
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha256(), nullptr) != 1 || len != 32)
    return {};
  return out;
}

Bytes randomBytes(int n) {
  // Zero and negative counts stop here, before the cast would turn a negative one into a huge
  // size.
  if (n < 1) return {};
  Bytes out(static_cast<std::size_t>(n));
  if (RAND_bytes(out.data(), n) != 1) return {};
  return out;
}

}  // namespace quarro::client::crypto
