// Public keys: PKCS #1 in and out, and signature checks.
#include "quarro/platform/security/RsaPublicKey.hpp"

#include <openssl/core_dispatch.h>
#include <openssl/err.h>

#include "OpenSsl.hpp"
#include "RsaKeys.hpp"

namespace quarro::platform::security {

// Expects the bare RSAPublicKey structure; a private key or trailing bytes give invalidKey.
std::expected<RsaPublicKey, SecurityError> RsaPublicKey::fromPkcs1Der(ByteView der) {
  auto key = decodeRsaKey(der, "DER", OSSL_KEYMGMT_SELECT_PUBLIC_KEY);
  if (!key) return std::unexpected(key.error());
  return RsaPublicKey(std::move(*key));
}

// The PEM text is viewed as bytes, not copied, before decoding.
std::expected<RsaPublicKey, SecurityError> RsaPublicKey::fromPkcs1Pem(std::string_view pem) {
  auto key = decodeRsaKey(asBytes(pem), "PEM", OSSL_KEYMGMT_SELECT_PUBLIC_KEY);
  if (!key) return std::unexpected(key.error());
  return RsaPublicKey(std::move(*key));
}

// The handle may come from RsaPrivateKey::publicKey and hold the private half too; the public
// selection keeps that half out of the output.
std::expected<Bytes, SecurityError> RsaPublicKey::pkcs1Der() const {
  return encodeRsaKey(key_->key, "DER", OSSL_KEYMGMT_SELECT_PUBLIC_KEY);
}

std::expected<std::string, SecurityError> RsaPublicKey::pkcs1Pem() const {
  auto pem = encodeRsaKey(key_->key, "PEM", OSSL_KEYMGMT_SELECT_PUBLIC_KEY);
  if (!pem) return std::unexpected(pem.error());
  // Nothing is wiped here, unlike in the private key's version, because the text is public.
  return std::string(pem->begin(), pem->end());
}

int RsaPublicKey::bits() const {
  return EVP_PKEY_get_bits(key_->key);
}

// Counterpart of RsaPrivateKey::sign: the digest must stay SHA-256 in both. Anything but 1 from
// OpenSSL, including a failed set-up, gives false.
bool RsaPublicKey::verify(ByteView message, ByteView signature) const {
  MdContextPtr context(EVP_MD_CTX_new());
  bool valid =
      context && EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key_->key) == 1 &&
      EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(), message.size()) ==
          1;
  // A bad signature leaves reasons in the queue; they are an answer here, not an error.
  ERR_clear_error();
  return valid;
}

// Compares the public parts, so a key taken from a private key equals the same key read from a
// certificate. OpenSSL answers 0 or a negative number for keys that differ or cannot be compared;
// both count as unequal.
bool RsaPublicKey::operator==(const RsaPublicKey& other) const {
  return EVP_PKEY_eq(key_->key, other.key_->key) == 1;
}

}  // namespace quarro::platform::security
