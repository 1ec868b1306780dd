// The paired hosts: one keychain item per host address (service "app.quarro.hosts"), holding the host's
// certificate so later TLS requests to it can be pinned. Records are replaced, never removed.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quarro/platform/keychain/KeychainStore.hpp"
#include "quarro/platform/security/Bytes.hpp"

#include "streaming/host/PairedHost.hpp"

namespace quarro::app {

class HostStore {
 public:
  static constexpr std::string_view service = "app.quarro.hosts";

  explicit HostStore(std::shared_ptr<platform::keychain::KeychainStore> keychain);
  // Over the app's keychain.
  static HostStore& shared();

  // The record stored under exactly this address; nothing when there is none or it does not read back.
  std::optional<PairedHost> load(const std::string& address) const;
  // Replaces the record of the address with this certificate (DER), written as PEM. Reports nothing.
  void save(const std::string& address, platform::security::ByteView serverCertDER) const;

 private:
  std::shared_ptr<platform::keychain::KeychainStore> keychain_;
};

}  // namespace quarro::app
