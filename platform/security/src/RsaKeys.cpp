// PKCS #1 is OpenSSL's "type-specific" structure for RSA keys (RSAPrivateKey and RSAPublicKey).
#include "RsaKeys.hpp"

#include <openssl/core_dispatch.h>
#include <openssl/decoder.h>
#include <openssl/encoder.h>

namespace quarro::platform::security {

// Every failure is reported as invalidKey, with `what` telling private from public.
std::expected<std::shared_ptr<const detail::KeyHandle>, SecurityError> decodeRsaKey(ByteView data,
                                                                                    const char* format,
                                                                                    int selection) {
  EVP_PKEY* key = nullptr;
  OSSL_DECODER_CTX* decoder =
      OSSL_DECODER_CTX_new_for_pkey(&key, format, "type-specific", "RSA", selection, nullptr, nullptr);
  if (!decoder) return std::unexpected(openSslFailure(SecurityErrorCode::invalidKey, "no PKCS #1 decoder"));
  // The decoder moves `next` forward and lowers `left` as it reads; the check for trailing bytes
  // depends on that.
  const unsigned char* next = data.data();
  std::size_t left = data.size();
  // Empty input skips the decoder and counts as nothing decoded.
  int decoded = data.empty() ? 0 : OSSL_DECODER_from_data(decoder, &next, &left);
  OSSL_DECODER_CTX_free(decoder);
  // The handle takes ownership before any check, so each return below frees the key if it is
  // refused.
  auto handle = key ? std::make_shared<const detail::KeyHandle>(key) : nullptr;
  const bool isPrivate = (selection & OSSL_KEYMGMT_SELECT_PRIVATE_KEY) != 0;
  const char* what = isPrivate ? "not a PKCS #1 RSA private key" : "not a PKCS #1 RSA public key";
  if (decoded != 1 || !handle || !EVP_PKEY_is_a(key, "RSA")) {
    return std::unexpected(openSslFailure(SecurityErrorCode::invalidKey, what));
  }
  // Only DER is held to this: PEM has its own end line, and text may follow it.
  if (std::string_view(format) == "DER" && left != 0) {
    return std::unexpected(
        SecurityError{SecurityErrorCode::invalidKey, std::string(what) + ": bytes after the key"});
  }
  return handle;
}

// `selection` decides which half is written, whatever the key object holds.
std::expected<Bytes, SecurityError> encodeRsaKey(const EVP_PKEY* key, const char* format, int selection) {
  OSSL_ENCODER_CTX* encoder = OSSL_ENCODER_CTX_new_for_pkey(key, selection, format, "type-specific", nullptr);
  unsigned char* data = nullptr;
  std::size_t size = 0;
  // OpenSSL can return a context that has no encoder for the requested output, so a non-null
  // pointer alone is not enough.
  bool written = encoder && OSSL_ENCODER_CTX_get_num_encoders(encoder) > 0 &&
                 OSSL_ENCODER_to_data(encoder, &data, &size) == 1;
  OSSL_ENCODER_CTX_free(encoder);
  if (!written)
    return std::unexpected(openSslFailure(SecurityErrorCode::encoding, "writing the RSA key failed"));
  Bytes out(data, data + size);
  // The buffer may hold a private key, so it is wiped as it is freed, once `out` has its copy.
  OPENSSL_clear_free(data, size);
  return out;
}

}  // namespace quarro::platform::security
