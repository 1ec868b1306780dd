// Keeps one EVP cipher context per receiver: keyed (and its key schedule built) only when the mode or key
// changes, otherwise re-armed with the new iv alone, which OpenSSL does without touching the heap.
#include "quarro/client/crypto/AesContext.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

namespace quarro::client::crypto {

namespace {

constexpr std::size_t kKeySize = 16;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kGcmIvSize = 12;
constexpr std::size_t kBlock = 16;

enum class Mode { none, cbc, gcm };

}  // namespace

struct AesContext::Impl {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  Mode mode = Mode::none;
  std::array<std::uint8_t, kKeySize> key{};

  ~Impl() { EVP_CIPHER_CTX_free(ctx); }

  // Readies the context for one decryption under `wanted`, `k` and `iv`; false on any library error.
  bool arm(Mode wanted, std::span<const std::uint8_t> k, std::span<const std::uint8_t> iv) {
    if (ctx == nullptr) return false;
    if (mode == wanted && std::equal(k.begin(), k.end(), key.begin())) {
      if (EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, iv.data()) == 1) return true;
      mode = Mode::none;
      return false;
    }
    mode = Mode::none;
    const EVP_CIPHER* cipher = wanted == Mode::gcm ? EVP_aes_128_gcm() : EVP_aes_128_cbc();
    if (EVP_DecryptInit_ex(ctx, cipher, nullptr, nullptr, nullptr) != 1) return false;
    if (wanted == Mode::gcm &&
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kGcmIvSize), nullptr) != 1) {
      return false;
    }
    if (EVP_DecryptInit_ex(ctx, nullptr, nullptr, k.data(), iv.data()) != 1) return false;
    if (wanted == Mode::cbc && EVP_CIPHER_CTX_set_padding(ctx, 1) != 1) return false;
    std::copy(k.begin(), k.end(), key.begin());
    mode = wanted;
    return true;
  }

  // A failed run may leave OpenSSL mid-operation: key afresh next time rather than trust its state.
  std::optional<std::size_t> fail() {
    mode = Mode::none;
    return std::nullopt;
  }
};

AesContext::AesContext() : impl_(std::make_unique<Impl>()) {}
AesContext::~AesContext() = default;
AesContext::AesContext(AesContext&&) noexcept = default;
AesContext& AesContext::operator=(AesContext&&) noexcept = default;

std::optional<std::size_t> AesContext::cbcDecrypt(std::span<const std::uint8_t> ciphertext,
                                                  std::span<const std::uint8_t> key,
                                                  std::span<const std::uint8_t> iv,
                                                  std::span<std::uint8_t> out) {
  if (key.size() != kKeySize || iv.size() != kBlock) return std::nullopt;
  if (ciphertext.empty() || ciphertext.size() % kBlock != 0 || out.size() < ciphertext.size())
    return std::nullopt;
  if (!impl_->arm(Mode::cbc, key, iv)) return impl_->fail();
  // With padding on, OpenSSL holds the last block back until the final call, so the output never
  // exceeds the ciphertext's length.
  int len = 0;
  if (EVP_DecryptUpdate(impl_->ctx, out.data(), &len, ciphertext.data(),
                        static_cast<int>(ciphertext.size())) != 1) {
    return impl_->fail();
  }
  int tail = 0;
  if (EVP_DecryptFinal_ex(impl_->ctx, out.data() + len, &tail) != 1) return impl_->fail();
  return static_cast<std::size_t>(len + tail);
}

std::optional<std::size_t> AesContext::gcmDecrypt(std::span<const std::uint8_t> ciphertext,
                                                  std::span<const std::uint8_t> tag,
                                                  std::span<const std::uint8_t> key,
                                                  std::span<const std::uint8_t> iv,
                                                  std::span<std::uint8_t> out) {
  if (key.size() != kKeySize || iv.size() != kGcmIvSize || tag.size() != kTagSize) return std::nullopt;
  if (out.size() < ciphertext.size()) return std::nullopt;
  if (!impl_->arm(Mode::gcm, key, iv)) return impl_->fail();
  int len = 0;
  if (!ciphertext.empty() && EVP_DecryptUpdate(impl_->ctx, out.data(), &len, ciphertext.data(),
                                               static_cast<int>(ciphertext.size())) != 1) {
    return impl_->fail();
  }
  std::array<std::uint8_t, kTagSize> expected{};
  std::copy(tag.begin(), tag.end(), expected.begin());
  if (EVP_CIPHER_CTX_ctrl(impl_->ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), expected.data()) !=
      1) {
    return impl_->fail();
  }
  int tail = 0;
  std::uint8_t scratch[kBlock];
  if (EVP_DecryptFinal_ex(impl_->ctx, scratch, &tail) != 1) return impl_->fail();
  return static_cast<std::size_t>(len);
}

}  // namespace quarro::client::crypto
