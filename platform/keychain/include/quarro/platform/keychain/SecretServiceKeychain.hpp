// A keychain in the desktop's Secret Service (through libsecret), one item per service and account.
#pragma once

#include "quarro/platform/keychain/KeychainStore.hpp"

namespace quarro::platform::keychain {

class SecretServiceKeychain final : public KeychainStore {
 public:
  std::expected<void, KeychainError> add(std::string_view service, std::string_view account,
                                         const Bytes& data) override;
  std::expected<void, KeychainError> update(std::string_view service, std::string_view account,
                                            const Bytes& data) override;
  std::expected<Bytes, KeychainError> read(std::string_view service, std::string_view account) override;
  std::expected<void, KeychainError> remove(std::string_view service, std::string_view account) override;
  std::string backendName() const override { return "secret-service"; }
};

}  // namespace quarro::platform::keychain
