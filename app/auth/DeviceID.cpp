/*
 * Reads the identifier from the keychain or makes and stores a new one, then keeps it in a
 * function static, so later keychain changes do not show until the next run.
 */
#include "auth/DeviceID.hpp"

#include "quarro/platform/foundation/Utf8.hpp"
#include "quarro/platform/foundation/Uuid.hpp"

#include "auth/Keychain.hpp"

namespace quarro::app {
namespace {

constexpr const char* kService = "app.quarro.device-id";
constexpr const char* kAccount = "device-id";

}  // namespace

std::string DeviceID::loadOrCreate(platform::keychain::KeychainStore& keychain) {
  if (auto bytes = keychain.read(kService, kAccount); bytes && !bytes->empty()) {
    std::string text(bytes->begin(), bytes->end());
    if (platform::foundation::isValidUtf8(text)) return text;
  }
  // Reached for a missing, empty or non-UTF-8 entry; the old one is removed before the new one is
  // added.
  std::string made = platform::foundation::Uuid::random().uuidString();
  (void)keychain.remove(kService, kAccount);
  (void)keychain.add(kService, kAccount, platform::keychain::Bytes(made.begin(), made.end()));
  return made;
}

const std::string& DeviceID::current() {
  static const std::string id = loadOrCreate(*Keychain::shared());
  return id;
}

}  // namespace quarro::app
