// Why a keychain operation failed; the status numbers are the platform's, so callers can tell
// "item not found" from "duplicate item" the way they would there.
#pragma once

#include <string>

namespace quarro::platform::keychain {

enum class KeychainStatus : int {
  itemNotFound = -25300,
  duplicateItem = -25299,
  notAvailable = -25291,  // the backend cannot be reached
  decodeFailed = -26275,  // the stored items cannot be read back
  ioFailed = -36,
};

struct KeychainError {
  KeychainStatus status;
  std::string message;
};

}  // namespace quarro::platform::keychain
