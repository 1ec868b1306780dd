// The one keychain of the process. Which backend holds the app's items (the desktop's Secret Service, or
// the owner-only file when none answers) is decided once, on first use, so that items written and read in
// one run always land in the same place.
#pragma once

#include <memory>

#include "quarro/platform/keychain/KeychainStore.hpp"

namespace quarro::app {

struct Keychain {
  // Concurrent first callers wait for the one probe.
  static std::shared_ptr<platform::keychain::KeychainStore> shared();
  // The same keychain, decided on the first operation rather than now: the backend probe can take a
  // moment, which the main thread should not spend.
  static std::shared_ptr<platform::keychain::KeychainStore> deferred();
};

}  // namespace quarro::app
