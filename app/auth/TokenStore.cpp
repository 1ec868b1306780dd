/*
 * Saves, loads and deletes one bundle through three free functions that take the keychain, so the
 * blocking methods and the queued ones share the same steps. Queued work holds the keychain itself
 * and not the store, which may therefore be destroyed while work is waiting. The blocking methods
 * bypass the queue and have no place in its order.
 */
#include "auth/TokenStore.hpp"

namespace quarro::app {
namespace {

using platform::keychain::KeychainStore;

std::optional<TokenBundle> loadFrom(KeychainStore& keychain) {
  auto bytes = keychain.read(TokenStore::service, TokenStore::account);
  if (!bytes) return std::nullopt;
  return TokenBundle::fromJson(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

bool saveTo(KeychainStore& keychain, const TokenBundle& bundle) {
  auto json = bundle.toJson();
  // Checked before the remove, so a bundle that cannot be written leaves the stored one untouched.
  if (!json) return false;
  (void)keychain.remove(TokenStore::service, TokenStore::account);
  // The old item is removed first because this adds an item and does not update one.
  return keychain
      .add(TokenStore::service, TokenStore::account, platform::keychain::Bytes(json->begin(), json->end()))
      .has_value();
}

void clearFrom(KeychainStore& keychain) {
  (void)keychain.remove(TokenStore::service, TokenStore::account);  // an absent item is no failure
}

}  // namespace

// Each store makes its own queue, so the order holds among calls on one store, not between two
// stores.
TokenStore::TokenStore(std::shared_ptr<platform::keychain::KeychainStore> keychain)
    : keychain_(std::move(keychain)),
      queue_(std::make_shared<platform::dispatch::ConcurrentQueue>("app.quarro.tokens", 1)) {}

std::optional<TokenBundle> TokenStore::load() {
  return loadFrom(*keychain_);
}

bool TokenStore::save(const TokenBundle& bundle) {
  return saveTo(*keychain_, bundle);
}

void TokenStore::clear() {
  clearFrom(*keychain_);
}

// The work is named before the co_await: g++ 12 mishandles a temporary that lives across one.
platform::dispatch::Async<std::optional<TokenBundle>> TokenStore::loadOffMain() {
  // The local copy keeps the queue alive in the coroutine while it is suspended.
  auto queue = queue_;
  auto work = [keychain = keychain_] { return loadFrom(*keychain); };
  auto loaded = co_await queue->run(std::move(work));
  co_return loaded;
}

platform::dispatch::Async<bool> TokenStore::saveOffMain(TokenBundle bundle) {
  auto queue = queue_;
  auto work = [keychain = keychain_, bundle = std::move(bundle)] { return saveTo(*keychain, bundle); };
  bool saved = co_await queue->run(std::move(work));
  co_return saved;
}

void TokenStore::clearOffMain() {
  queue_->async([keychain = keychain_] { clearFrom(*keychain); });
}

}  // namespace quarro::app
