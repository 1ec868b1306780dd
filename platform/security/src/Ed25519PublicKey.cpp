/*
 * Builds an Ed25519 public key from raw bytes and checks signatures with it. The OpenSSL key sits
 * in a shared constant handle that frees it with its last owner. Each check reads that key through
 * a context of its own, so checks share no state but the key.
 */
#include "quarro/platform/security/Ed25519PublicKey.hpp"

#include <openssl/err.h>

#include "OpenSsl.hpp"

namespace quarro::platform::security {

std::expected<Ed25519PublicKey, SecurityError> Ed25519PublicKey::fromRaw(ByteView raw) {
  if (raw.size() != size)
    return std::unexpected(SecurityError{SecurityErrorCode::invalidKey, "not 32 bytes"});
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw.data(), raw.size());
  if (!key) return std::unexpected(openSslFailure(SecurityErrorCode::invalidKey, "Ed25519 public key"));
  return Ed25519PublicKey(std::make_shared<const detail::KeyHandle>(key));
}

// False stands for a wrong signature and for a failed set-up alike.
bool Ed25519PublicKey::verify(ByteView message, ByteView signature) const {
  MdContextPtr context(EVP_MD_CTX_new());
  // Ed25519 hashes the message itself: no digest is named.
  bool valid = context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key_->key) == 1 &&
               EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(),
                                message.size()) == 1;
  // Leftover reasons would otherwise show up in the message of a later, unrelated openSslFailure.
  ERR_clear_error();
  return valid;
}

}  // namespace quarro::platform::security
