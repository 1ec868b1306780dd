// The keychain the streaming host's identity and the paired hosts live in: the machine's backend, picked
// once.
#pragma once

#include <memory>

#include <quarro/platform/keychain/KeychainStore.hpp>

namespace quarro::app {

struct HostKeychain {
  static std::shared_ptr<platform::keychain::KeychainStore> shared();
};

}  // namespace quarro::app
