// An RSA public key: PKCS #1 RSAPublicKey in DER or PEM ("RSA PUBLIC KEY"), and the check of PKCS #1 v1.5
// signatures made with SHA-256. Immutable and cheap to copy.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "quarro/platform/security/Bytes.hpp"
#include "quarro/platform/security/SecurityError.hpp"

namespace quarro::platform::security {

namespace detail {
struct KeyHandle;
}

class RsaPublicKey {
 public:
  static std::expected<RsaPublicKey, SecurityError> fromPkcs1Der(ByteView der);
  static std::expected<RsaPublicKey, SecurityError> fromPkcs1Pem(std::string_view pem);

  std::expected<Bytes, SecurityError> pkcs1Der() const;
  std::expected<std::string, SecurityError> pkcs1Pem() const;
  int bits() const;

  // True only for a valid RSASSA-PKCS1-v1_5 SHA-256 signature of `message` (the whole message, not a digest).
  bool verify(ByteView message, ByteView signature) const;

  bool operator==(const RsaPublicKey& other) const;

  // For the other types of this module.
  explicit RsaPublicKey(std::shared_ptr<const detail::KeyHandle> key) : key_(std::move(key)) {}
  const detail::KeyHandle& handle() const { return *key_; }

 private:
  std::shared_ptr<const detail::KeyHandle> key_;
};

}  // namespace quarro::platform::security
