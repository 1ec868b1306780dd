// Keeps the signed-in user's token bundle as one keychain item (service "app.quarro.oauth", account
// "tokens"). Loads, saves and deletes off the main thread run one at a time in the order they were asked
// for, so a sign-out's delete can never remove the tokens of the sign-in that follows it.
#pragma once

#include <memory>
#include <optional>

#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/dispatch/ConcurrentQueue.hpp"
#include "quarro/platform/keychain/KeychainStore.hpp"

#include "auth/TokenBundle.hpp"

namespace quarro::app {

class TokenStore {
 public:
  static constexpr const char* service = "app.quarro.oauth";
  static constexpr const char* account = "tokens";

  explicit TokenStore(std::shared_ptr<platform::keychain::KeychainStore> keychain);

  // Blocking; only called on the store's own queue (and by tests).
  // Nothing when no bundle is stored or the stored one is unreadable (it stays until the next save).
  std::optional<TokenBundle> load();
  // Replaces the stored bundle: true when the new one was added. A failed add leaves no bundle stored.
  bool save(const TokenBundle& bundle);
  void clear();

  platform::dispatch::Async<std::optional<TokenBundle>> loadOffMain();
  platform::dispatch::Async<bool> saveOffMain(TokenBundle bundle);
  // Queued at once, behind every load and save asked for before; nobody waits for it.
  void clearOffMain();

 private:
  std::shared_ptr<platform::keychain::KeychainStore> keychain_;
  // One thread: the queue's order is the keychain's order.
  std::shared_ptr<platform::dispatch::ConcurrentQueue> queue_;
};

}  // namespace quarro::app
