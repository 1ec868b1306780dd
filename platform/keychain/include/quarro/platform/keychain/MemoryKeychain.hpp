// A keychain that lives only as long as the object: for tests.
#pragma once

#include <map>
#include <mutex>
#include <utility>

#include "quarro/platform/keychain/KeychainStore.hpp"

namespace quarro::platform::keychain {

// Keeps the items in an ordered map inside the object, so they vanish with it and two instances
// share nothing. Every item operation holds the one mutex while it touches the map.
class MemoryKeychain final : public KeychainStore {
 public:
  std::expected<void, KeychainError> add(std::string_view service, std::string_view account,
                                         const Bytes& data) override;
  std::expected<void, KeychainError> update(std::string_view service, std::string_view account,
                                            const Bytes& data) override;
  std::expected<Bytes, KeychainError> read(std::string_view service, std::string_view account) override;
  std::expected<void, KeychainError> remove(std::string_view service, std::string_view account) override;
  std::string backendName() const override { return "memory"; }

 private:
  std::mutex mutex_;
  // The key is the pair of service and account, so ("s", "a") and ("s", "b") are separate items.
  std::map<std::pair<std::string, std::string>, Bytes> items_;
};

}  // namespace quarro::platform::keychain
