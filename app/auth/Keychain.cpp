#include "auth/Keychain.hpp"

#include "quarro/platform/keychain/KeychainFactory.hpp"

namespace quarro::app {
namespace {

using platform::keychain::Bytes;
using platform::keychain::KeychainError;

class DeferredKeychain final : public platform::keychain::KeychainStore {
 public:
  std::expected<void, KeychainError> add(std::string_view service, std::string_view account,
                                         const Bytes& data) override {
    return Keychain::shared()->add(service, account, data);
  }
  std::expected<void, KeychainError> update(std::string_view service, std::string_view account,
                                            const Bytes& data) override {
    return Keychain::shared()->update(service, account, data);
  }
  std::expected<Bytes, KeychainError> read(std::string_view service, std::string_view account) override {
    return Keychain::shared()->read(service, account);
  }
  std::expected<void, KeychainError> remove(std::string_view service, std::string_view account) override {
    return Keychain::shared()->remove(service, account);
  }
  // Asking for the name also creates the real store when nothing has used it yet.
  std::string backendName() const override { return Keychain::shared()->backendName(); }
};

}  // namespace

std::shared_ptr<platform::keychain::KeychainStore> Keychain::shared() {
  // Initialization of a function-local static runs once even with several threads, which is what
  // makes late callers wait for the first.
  static const std::shared_ptr<platform::keychain::KeychainStore> store = platform::keychain::makeKeychain();
  return store;
}

std::shared_ptr<platform::keychain::KeychainStore> Keychain::deferred() {
  return std::make_shared<DeferredKeychain>();
}

}  // namespace quarro::app
