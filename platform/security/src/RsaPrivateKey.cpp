// Private keys: generation, PKCS #1 in and out, and PKCS #1 v1.5 SHA-256 signatures.
#include "quarro/platform/security/RsaPrivateKey.hpp"

#include <openssl/core_dispatch.h>
#include <openssl/rsa.h>

#include "OpenSsl.hpp"
#include "RsaKeys.hpp"

namespace quarro::platform::security {

// Both ends of the range are accepted. The check also keeps a negative count from turning into a
// huge size_t in the cast below.
std::expected<RsaPrivateKey, SecurityError> RsaPrivateKey::generate(int bits) {
  if (bits < 2048 || bits > 16384) {
    return std::unexpected(SecurityError{SecurityErrorCode::invalidInput, "RSA keys are 2048 to 16384 bits"});
  }
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<std::size_t>(bits));
  if (!key)
    return std::unexpected(openSslFailure(SecurityErrorCode::keyGeneration, "RSA key generation failed"));
  return RsaPrivateKey(std::make_shared<const detail::KeyHandle>(key));
}

// Selecting the key pair makes the decoder expect a private key; bytes after the key are refused.
std::expected<RsaPrivateKey, SecurityError> RsaPrivateKey::fromPkcs1Der(ByteView der) {
  auto key = decodeRsaKey(der, "DER", OSSL_KEYMGMT_SELECT_KEYPAIR);
  if (!key) return std::unexpected(key.error());
  return RsaPrivateKey(std::move(*key));
}

// Takes the same path as DER, except that text after the PEM block is not refused.
std::expected<RsaPrivateKey, SecurityError> RsaPrivateKey::fromPkcs1Pem(std::string_view pem) {
  auto key = decodeRsaKey(asBytes(pem), "PEM", OSSL_KEYMGMT_SELECT_KEYPAIR);
  if (!key) return std::unexpected(key.error());
  return RsaPrivateKey(std::move(*key));
}

// The result holds the private key in the clear.
std::expected<Bytes, SecurityError> RsaPrivateKey::pkcs1Der() const {
  return encodeRsaKey(key_->key, "DER", OSSL_KEYMGMT_SELECT_KEYPAIR);
}

std::expected<std::string, SecurityError> RsaPrivateKey::pkcs1Pem() const {
  auto pem = encodeRsaKey(key_->key, "PEM", OSSL_KEYMGMT_SELECT_KEYPAIR);
  if (!pem) return std::unexpected(pem.error());
  std::string text(pem->begin(), pem->end());
  // The string has its own copy by now, so the intermediate buffer is wiped rather than left in
  // freed memory.
  OPENSSL_cleanse(pem->data(), pem->size());
  return text;
}

// The modulus size, so a default key in the tests gives 2048.
int RsaPrivateKey::bits() const {
  return EVP_PKEY_get_bits(key_->key);
}

RsaPublicKey RsaPrivateKey::publicKey() const {
  // The private key object carries its public half; the public type only ever reads that half.
  return RsaPublicKey(key_);
}

// Signs in two passes over the same context: the first, with a null output, only asks for the
// size, and the second hashes the message and writes the signature.
std::expected<Bytes, SecurityError> RsaPrivateKey::sign(ByteView message) const {
  MdContextPtr context(EVP_MD_CTX_new());
  std::size_t size = 0;
  if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key_->key) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &size, message.data(), message.size()) != 1) {
    return std::unexpected(openSslFailure(SecurityErrorCode::signing, "signing failed"));
  }
  // `size` goes into the second call as the room available and comes back as the bytes written.
  Bytes signature(size);
  if (EVP_DigestSign(context.get(), signature.data(), &size, message.data(), message.size()) != 1) {
    return std::unexpected(openSslFailure(SecurityErrorCode::signing, "signing failed"));
  }
  // The first pass reports an upper bound, so the buffer is cut to what was really written.
  signature.resize(size);
  return signature;
}

}  // namespace quarro::platform::security
