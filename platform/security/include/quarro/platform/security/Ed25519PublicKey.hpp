// An Ed25519 public key given as its raw 32 bytes, and the check of signatures made with it.
#pragma once

#include <expected>
#include <memory>

#include "quarro/platform/security/Bytes.hpp"
#include "quarro/platform/security/SecurityError.hpp"

namespace quarro::platform::security {

namespace detail {
struct KeyHandle;
}

class Ed25519PublicKey {
 public:
  static constexpr std::size_t size = 32;

  // Anything but 32 bytes is invalidKey.
  static std::expected<Ed25519PublicKey, SecurityError> fromRaw(ByteView raw);

  // True only for a valid signature (64 bytes) of the whole `message`.
  bool verify(ByteView message, ByteView signature) const;

 private:
  explicit Ed25519PublicKey(std::shared_ptr<const detail::KeyHandle> key) : key_(std::move(key)) {}
  std::shared_ptr<const detail::KeyHandle> key_;
};

}  // namespace quarro::platform::security
