// The fake host's AES-128-GCM over OpenSSL.
#include "HostCipher.hpp"

#include <openssl/evp.h>

#include <memory>

namespace quarro::testing::hostcipher {

namespace {
// Encrypts and decrypts one message per call with AES-128-GCM, keeping the 16-byte tag apart from
// the ciphertext. seal and open check their input sizes, then run init, update and final on a
// fresh context, which the deleter frees on every return path. No state is kept between calls, and
// a wrong size or a failed cipher step yields nullopt.
struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
}  // namespace

// Writes the sequence number little-endian, so 0x01020304 starts the nonce with 04 03 02 01. The
// last two bytes keep nonces apart when different directions or streams reach the same number.
Bytes nonce(std::uint32_t seq, char direction, char stream) {
  return Bytes{static_cast<std::uint8_t>(seq & 0xff),
               static_cast<std::uint8_t>((seq >> 8) & 0xff),
               static_cast<std::uint8_t>((seq >> 16) & 0xff),
               static_cast<std::uint8_t>((seq >> 24) & 0xff),
               0,
               0,
               0,
               0,
               0,
               0,
               static_cast<std::uint8_t>(direction),
               static_cast<std::uint8_t>(stream)};
}

std::optional<Sealed> seal(const Bytes& plain, const Bytes& key, const Bytes& iv) {
  if (key.size() != 16 || iv.size() != 12) return std::nullopt;
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  Sealed out;
  out.ciphertext.resize(plain.size() + 16);
  out.tag.resize(16);
  int len = 0;
  int fin = 0;
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, key.data(), iv.data()) != 1)
    return std::nullopt;
  // Empty input skips the update and leaves len at 0, giving an empty ciphertext that still has a
  // tag.
  if (!plain.empty() && EVP_EncryptUpdate(ctx.get(), out.ciphertext.data(), &len, plain.data(),
                                          static_cast<int>(plain.size())) != 1) {
    return std::nullopt;
  }
  if (EVP_EncryptFinal_ex(ctx.get(), out.ciphertext.data() + len, &fin) != 1) return std::nullopt;
  out.ciphertext.resize(static_cast<std::size_t>(len + fin));
  // GCM has a tag to hand out only after the final call.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, out.tag.data()) != 1) return std::nullopt;
  return out;
}

std::optional<Bytes> open(const Bytes& cipher, const Bytes& tag, const Bytes& key, const Bytes& iv) {
  if (key.size() != 16 || iv.size() != 12 || tag.size() != 16) return std::nullopt;
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  Bytes out(cipher.size() + 16);
  int len = 0;
  int fin = 0;
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, key.data(), iv.data()) != 1)
    return std::nullopt;
  if (!cipher.empty() &&
      EVP_DecryptUpdate(ctx.get(), out.data(), &len, cipher.data(), static_cast<int>(cipher.size())) != 1) {
    return std::nullopt;
  }
  Bytes t = tag;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, t.data()) != 1) return std::nullopt;
  // Compares the tag set above; on a mismatch the decrypted bytes are discarded.
  if (EVP_DecryptFinal_ex(ctx.get(), out.data() + len, &fin) != 1) return std::nullopt;
  out.resize(static_cast<std::size_t>(len + fin));
  return out;
}

}  // namespace quarro::testing::hostcipher
