// An RSA private key: generated here or read from PKCS #1 RSAPrivateKey in DER or PEM ("RSA PRIVATE KEY"),
// written back the same way, and signing with PKCS #1 v1.5 and SHA-256. Immutable and cheap to copy.
// Its text forms are secrets: they go to the keychain or an owner-only file, never to a log.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "quarro/platform/security/Bytes.hpp"
#include "quarro/platform/security/RsaPublicKey.hpp"
#include "quarro/platform/security/SecurityError.hpp"

namespace quarro::platform::security {

class RsaPrivateKey {
 public:
  // A fresh key of `bits` bits (2048 unless asked otherwise; fewer than 2048 is `invalidInput`).
  static std::expected<RsaPrivateKey, SecurityError> generate(int bits = 2048);
  static std::expected<RsaPrivateKey, SecurityError> fromPkcs1Der(ByteView der);
  static std::expected<RsaPrivateKey, SecurityError> fromPkcs1Pem(std::string_view pem);

  std::expected<Bytes, SecurityError> pkcs1Der() const;
  std::expected<std::string, SecurityError> pkcs1Pem() const;
  int bits() const;
  RsaPublicKey publicKey() const;

  // RSASSA-PKCS1-v1_5 signature with SHA-256 over the whole `message`; as long as the modulus (256 bytes
  // for a 2048-bit key).
  std::expected<Bytes, SecurityError> sign(ByteView message) const;

  // For the other types of this module.
  const detail::KeyHandle& handle() const { return *key_; }

 private:
  explicit RsaPrivateKey(std::shared_ptr<const detail::KeyHandle> key) : key_(std::move(key)) {}
  std::shared_ptr<const detail::KeyHandle> key_;
};

}  // namespace quarro::platform::security
