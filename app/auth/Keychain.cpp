#include "auth/Keychain.hpp"

#include <quarro/platform/keychain/KeychainFactory.hpp>

namespace quarro::app {

std::shared_ptr<platform::keychain::KeychainStore> Keychain::shared() {
  static const std::shared_ptr<platform::keychain::KeychainStore> store = platform::keychain::makeKeychain();
  return store;
}

}  // namespace quarro::app
