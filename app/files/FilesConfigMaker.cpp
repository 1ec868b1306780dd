/*
 * Builds the configuration for one workspace card, giving up with nothing at the first missing
 * piece. make() resolves the address, reads the server information, pairs if the host asks for it,
 * and only then calls exportIdentity(), which needs the certificate stored under that address.
 * Refused addresses are remembered between calls, so the same maker has to serve successive
 * attempts for that memory to count.
 */
#include "files/FilesConfigMaker.hpp"

#include "streaming/host/PairingViewModel.hpp"

namespace quarro::app {

std::string FilesConfigMaker::displayName(const WorkstationCardData& card) {
  return card.name && !card.name->empty() ? *card.name : "Workspace";
}

std::optional<FilesConfigMaker::Exported> FilesConfigMaker::exportIdentity(const HostIdentity* identity,
                                                                           const HostStore& store,
                                                                           const std::string& address) {
  if (!identity) return std::nullopt;
  auto key = identity->privateKey().pkcs1Der();
  if (!key) return std::nullopt;
  auto host = store.load(address);
  if (!host) return std::nullopt;
  auto pinned = HostIdentity::certificateDER(host->serverCertPEM);
  // The store keeps the host certificate as PEM while the configuration carries DER bytes, so a
  // stored text that does not convert ends the export.
  if (!pinned) return std::nullopt;
  return Exported{HostIdentity::pem(identity->certDER(), "CERTIFICATE"),
                  HostIdentity::pem(*key, "RSA PRIVATE KEY"),
                  std::vector<std::uint8_t>(pinned->begin(), pinned->end())};
}

auto FilesConfigMaker::make(WorkstationCardData card, Session auth)
    -> Async<std::optional<bridge::FilesDomainConfig>> {
  auto target = co_await target_(card.id, card.region, auth);
  if (target.address.empty()) co_return std::nullopt;
  std::optional<OrchestratorClient::TokenProvider> token;
  // The provider holds its own reference to the session and asks for a token at each call, so a
  // long pairing does not depend on one read at the start.
  if (auth) token = [auth]() { return auth->validAccessToken(); };
  PairingViewModel pairing(target, token, env_);
  co_await pairing.fetchServerInfo();
  auto* info = pairing.serverState->value();
  if (!info) co_return std::nullopt;
  auto port = info->filesPort;
  if (info->pairStatus != 1) {
    // A host that refused once is left alone: asking again would show a new PIN every half minute.
    if (refused_.contains(target.address)) co_return std::nullopt;
    co_await pairing.startPairing();
    if (!pairing.phase->is(PairingPhase::Step::paired)) {
      // A network failure is tried again at the next reconcile; a refusal is final.
      if (pairing.phase->error != PairingError::network) refused_.insert(target.address);
      co_return std::nullopt;
    }
    // The first answer came before pairing, so the port is read again. If this read yields no
    // information, the earlier port stays: none, then 5000, gives 5000.
    co_await pairing.fetchServerInfo();
    if (auto* again = pairing.serverState->value()) port = again->filesPort;
  }
  if (!port) co_return std::nullopt;
  auto identity = env_.identity ? env_.identity() : nullptr;
  auto exported = exportIdentity(identity.get(), *env_.store, target.address);
  if (!exported) co_return std::nullopt;
  co_return bridge::FilesDomainConfig{target.address,           *port,
                                      displayName(card),        std::move(exported->pinnedServerCertDER),
                                      exported->certificatePEM, exported->keyPEM};
}

}  // namespace quarro::app
