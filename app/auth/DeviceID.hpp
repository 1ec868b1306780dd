// This computer's identifier for the service: a UUID kept in the keychain (service "app.quarro.device-id",
// account "device-id"), made once and never deleted by the app, signing out included.
#pragma once

#include <string>

#include "quarro/platform/keychain/KeychainStore.hpp"

namespace quarro::app {

struct DeviceID {
  // Read (or made and stored) once per process from the app's keychain; concurrent first readers wait.
  static const std::string& current();
  // The stored identifier when it is non-empty UTF-8 text, else a new upper-case UUID, stored in its place
  // (used for this run even when the keychain refuses it).
  static std::string loadOrCreate(platform::keychain::KeychainStore& keychain);
};

}  // namespace quarro::app
