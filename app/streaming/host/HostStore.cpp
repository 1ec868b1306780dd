/*
 * Keeps one JSON record per host address in the keychain: saving wraps the DER certificate as PEM
 * and serializes it, and loading parses and decodes it again.
 */
#include "streaming/host/HostStore.hpp"

#include <nlohmann/json.hpp>

#include "auth/Keychain.hpp"
#include "streaming/host/HostIdentity.hpp"

namespace quarro::app {

HostStore::HostStore(std::shared_ptr<platform::keychain::KeychainStore> keychain)
    : keychain_(std::move(keychain)) {}

HostStore& HostStore::shared() {
  static HostStore store(Keychain::deferred());  // the keychain is probed on first use
  return store;
}

std::optional<PairedHost> HostStore::load(const std::string& address) const {
  auto data = keychain_->read(service, address);
  if (!data) return std::nullopt;
  // Parsing without exceptions turns damaged text into a discarded value, so it reads as no record
  // instead of throwing.
  auto parsed = json::Json::parse(data->begin(), data->end(), nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  auto host = PairedHost::fromJson(parsed);
  if (!host) return std::nullopt;
  return std::move(*host);
}

void HostStore::save(const std::string& address, platform::security::ByteView serverCertDER) const {
  // The address is stored inside the record too, besides naming the keychain item.
  const PairedHost host{address, HostIdentity::pem(serverCertDER, "CERTIFICATE")};
  const std::string text = host.toJson().dump();
  const platform::keychain::Bytes data(text.begin(), text.end());
  (void)keychain_->remove(service, address);
  (void)keychain_->add(service, address, data);
}

}  // namespace quarro::app
