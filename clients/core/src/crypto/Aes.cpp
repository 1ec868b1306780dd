// AES-128 GCM, CBC and ECB over OpenSSL's EVP interface, one cipher context per call; the decryptions run
// through a throwaway AesContext so both forms share one set of checks.
#include "quarro/client/crypto/Aes.hpp"

#include <openssl/evp.h>

#include <memory>

#include "quarro/client/crypto/AesContext.hpp"

namespace quarro::client::crypto {

namespace {

// Reports failure as an empty buffer, or for GCM encryption as a result whose ok was not set. CBC
// encryption and ECB in both directions check their sizes and then share blockCipher; GCM
// encryption drives EVP itself, since it has to set the nonce length and fetch the tag. GCM and
// CBC decryption size a buffer to the ciphertext, let AesContext fill it and trim it to the count
// that comes back. The deleter here frees a context on the early returns too.
struct CtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

constexpr std::size_t kKeySize = 16;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kGcmIvSize = 12;
constexpr std::size_t kBlock = 16;

// Runs a whole-buffer CBC or ECB pass; empty on any failure.
Bytes blockCipher(const EVP_CIPHER* cipher, const Bytes& in, const Bytes& key, const Bytes* iv, bool encrypt,
                  bool padding) {
  Ctx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return {};
  // EVP gets the key as a bare pointer with no length, so callers must have checked for 16 bytes
  // before this. ECB passes no iv.
  if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv ? iv->data() : nullptr, encrypt ? 1 : 0) !=
      1) {
    return {};
  }
  if (EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0) != 1) return {};
  // The spare block leaves room for padding, which CBC adds even to whole blocks: 16 bytes in give
  // 32 out, 5 give 16.
  Bytes out(in.size() + kBlock);
  int len = 0;
  // Empty input skips the update, yet a padded encryption still yields one block of padding from
  // the final call.
  if (!in.empty() &&
      EVP_CipherUpdate(ctx.get(), out.data(), &len, in.data(), static_cast<int>(in.size())) != 1) {
    return {};
  }
  int tail = 0;
  // With padding off the final call fails on a partial block, which is why the ECB functions
  // insist on multiples of 16.
  if (EVP_CipherFinal_ex(ctx.get(), out.data() + len, &tail) != 1) return {};
  out.resize(static_cast<std::size_t>(len + tail));
  return out;
}

}  // namespace

GcmResult aesGcmEncrypt(const Bytes& plaintext, const Bytes& key, const Bytes& iv) {
  if (key.size() != kKeySize || iv.size() != kGcmIvSize) return {};
  Ctx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return {};
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr) != 1) return {};
  // The nonce length has to be set after the cipher is chosen and before the nonce is loaded,
  // hence two init calls.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr) != 1)
    return {};
  if (EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), iv.data()) != 1) return {};
  GcmResult result;
  result.ciphertext.resize(plaintext.size());
  int len = 0;
  if (!plaintext.empty() && EVP_EncryptUpdate(ctx.get(), result.ciphertext.data(), &len, plaintext.data(),
                                              static_cast<int>(plaintext.size())) != 1) {
    return {};
  }
  int tail = 0;
  // GCM works as a stream, so the update has already written all the ciphertext and the final call
  // adds no bytes. It must still run before the tag can be read.
  std::uint8_t scratch[kBlock];
  if (EVP_EncryptFinal_ex(ctx.get(), scratch, &tail) != 1) return {};
  result.tag.resize(kTagSize);
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), result.tag.data()) !=
      1) {
    return {};
  }
  result.ok = true;
  return result;
}

Bytes aesGcmDecrypt(const Bytes& ciphertext, const Bytes& tag, const Bytes& key, const Bytes& iv) {
  AesContext ctx;
  Bytes out(ciphertext.size());
  const auto n = ctx.gcmDecrypt(ciphertext, tag, key, iv, out);
  if (!n) return {};
  out.resize(*n);
  return out;
}

Bytes aes128CbcEncrypt(const Bytes& plaintext, const Bytes& key, const Bytes& iv) {
  if (key.size() != kKeySize || iv.size() != kBlock) return {};
  return blockCipher(EVP_aes_128_cbc(), plaintext, key, &iv, true, true);
}

Bytes aes128CbcDecrypt(const Bytes& ciphertext, const Bytes& key, const Bytes& iv) {
  AesContext ctx;
  Bytes out(ciphertext.size());
  const auto n = ctx.cbcDecrypt(ciphertext, key, iv, out);
  if (!n) return {};
  // Padding takes 1 to 16 bytes, so 32 bytes of ciphertext shrink to between 16 and 31.
  out.resize(*n);
  return out;
}

Bytes aesEcbEncrypt(const Bytes& data, const Bytes& key) {
  if (key.size() != kKeySize || data.empty() || data.size() % kBlock != 0) return {};
  return blockCipher(EVP_aes_128_ecb(), data, key, nullptr, true, false);
}

Bytes aesEcbDecrypt(const Bytes& data, const Bytes& key) {
  if (key.size() != kKeySize || data.empty() || data.size() % kBlock != 0) return {};
  return blockCipher(EVP_aes_128_ecb(), data, key, nullptr, false, false);
}

}  // namespace quarro::client::crypto
