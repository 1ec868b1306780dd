/*
 * Creates the keychain store on first use and hands every caller the same one.
 */
#include "streaming/HostKeychain.hpp"

#include <quarro/platform/keychain/KeychainFactory.hpp>

namespace quarro::app {

std::shared_ptr<platform::keychain::KeychainStore> HostKeychain::shared() {
  static const auto keychain = platform::keychain::makeKeychain();
  return keychain;
}

}  // namespace quarro::app
