// The in-memory keychain: a map guarded by a lock.
#include "quarro/platform/keychain/MemoryKeychain.hpp"

namespace quarro::platform::keychain {
namespace {

// Implements the item operations as single map lookups under the object's mutex. Each method turns
// service and account into an owning key, since the views may not outlive the call, and reports a
// missing or duplicate item as an error value. No operation calls another, which matters because
// the mutex is not recursive.
std::pair<std::string, std::string> keyOf(std::string_view service, std::string_view account) {
  return {std::string(service), std::string(account)};
}

}  // namespace

std::expected<void, KeychainError> MemoryKeychain::add(std::string_view service, std::string_view account,
                                                       const Bytes& data) {
  std::lock_guard lock(mutex_);
  // When the key exists, try_emplace keeps the stored bytes and reports false, so a failed add
  // changes nothing.
  if (!items_.try_emplace(keyOf(service, account), data).second) {
    return std::unexpected(KeychainError{KeychainStatus::duplicateItem, "the item already exists"});
  }
  return {};
}

std::expected<void, KeychainError> MemoryKeychain::update(std::string_view service, std::string_view account,
                                                          const Bytes& data) {
  std::lock_guard lock(mutex_);
  auto it = items_.find(keyOf(service, account));
  if (it == items_.end()) return std::unexpected(KeychainError{KeychainStatus::itemNotFound, "no such item"});
  // Replaces the whole value; nothing of the old bytes is merged.
  it->second = data;
  return {};
}

std::expected<Bytes, KeychainError> MemoryKeychain::read(std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex_);
  auto it = items_.find(keyOf(service, account));
  if (it == items_.end()) return std::unexpected(KeychainError{KeychainStatus::itemNotFound, "no such item"});
  // Returns a copy made while the lock is held, so later changes do not reach the caller's bytes.
  return it->second;
}

std::expected<void, KeychainError> MemoryKeychain::remove(std::string_view service,
                                                          std::string_view account) {
  std::lock_guard lock(mutex_);
  if (items_.erase(keyOf(service, account)) == 0) {
    return std::unexpected(KeychainError{KeychainStatus::itemNotFound, "no such item"});
  }
  return {};
}

}  // namespace quarro::platform::keychain
