// The keychain interface: generic-password items addressed by service and account, each holding bytes.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "quarro/platform/keychain/KeychainError.hpp"

namespace quarro::platform::keychain {

using Bytes = std::vector<std::uint8_t>;

class KeychainStore {
 public:
  virtual ~KeychainStore() = default;

  // Fails with duplicateItem when the item exists.
  virtual std::expected<void, KeychainError> add(std::string_view service, std::string_view account,
                                                 const Bytes& data) = 0;
  // Fails with itemNotFound when the item does not exist.
  virtual std::expected<void, KeychainError> update(std::string_view service, std::string_view account,
                                                    const Bytes& data) = 0;
  virtual std::expected<Bytes, KeychainError> read(std::string_view service, std::string_view account) = 0;
  // Fails with itemNotFound when the item does not exist.
  virtual std::expected<void, KeychainError> remove(std::string_view service, std::string_view account) = 0;

  virtual std::string backendName() const = 0;
};

}  // namespace quarro::platform::keychain
