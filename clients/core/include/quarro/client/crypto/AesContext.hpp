// A reusable AES-128 decryption context for datagram streams: one OpenSSL cipher context keyed once and
// re-armed with each packet's iv, writing into the caller's buffer so steady-state decryption allocates
// nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace quarro::client::crypto {

class AesContext {
 public:
  AesContext();
  ~AesContext();
  AesContext(AesContext&&) noexcept;
  AesContext& operator=(AesContext&&) noexcept;
  AesContext(const AesContext&) = delete;
  AesContext& operator=(const AesContext&) = delete;

  // Key 16, iv 16, ciphertext a non-empty multiple of 16, PKCS#7 padding; `out` needs ciphertext.size()
  // bytes. The plaintext length, or nothing on wrong sizes, bad padding or any library error.
  std::optional<std::size_t> cbcDecrypt(std::span<const std::uint8_t> ciphertext,
                                        std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                                        std::span<std::uint8_t> out);

  // Key 16, iv 12, tag 16, no additional authenticated data; `out` needs ciphertext.size() bytes. The
  // plaintext length, or nothing on wrong sizes, tag mismatch or any library error.
  std::optional<std::size_t> gcmDecrypt(std::span<const std::uint8_t> ciphertext,
                                        std::span<const std::uint8_t> tag, std::span<const std::uint8_t> key,
                                        std::span<const std::uint8_t> iv, std::span<std::uint8_t> out);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarro::client::crypto
