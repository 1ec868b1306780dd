// One PIN pairing with one streaming host. Draws a PIN and a salt, sends this computer's certificate and
// receives and pins the host's, proves knowledge of the PIN in both directions under an AES key derived from
// salt and PIN, checks the host's RSA signature, and finishes with a challenge over pinned TLS. Progress and
// PIN are published on the main thread, where the whole exchange runs.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/security/RandomSource.hpp"
#include "quarro/platform/security/RsaPublicKey.hpp"
#include "quarro/platform/ui/ObservableObject.hpp"
#include "quarro/platform/ui/Published.hpp"

#include "streaming/host/HostHTTPClient.hpp"
#include "streaming/host/HostIdentity.hpp"
#include "streaming/host/PairingPhase.hpp"

namespace quarro::app {

class PairingManager : public platform::ui::ObservableObject {
 public:
  using Bytes = platform::security::Bytes;

  // The client must outlive the manager; pairing pins the host's certificate on it.
  PairingManager(HostHTTPClient& http, std::shared_ptr<const HostIdentity> identity,
                 platform::security::RandomSource& random = platform::security::systemRandom());

  platform::ui::Published<PairingPhase> phase;
  platform::ui::Published<std::string> pin;
  // The host's certificate once it has sent it; kept after a later failure.
  const std::optional<Bytes>& serverCertDER() const { return serverCertDER_; }

  // Runs the exchange once. Ends `paired`, or `failed` with the error after "/unpair" was sent.
  platform::dispatch::Async<std::expected<void, PairingError>> pair();

  // The PIN as the user reads it: four digits, leading zeros kept.
  static std::string formatPin(std::uint32_t drawn);

 private:
  template <class T>
  using Result = std::expected<T, PairingError>;
  struct HostCertificate {
    platform::security::RsaPublicKey publicKey;
    Bytes signature;
  };
  struct HostChallenge {
    Bytes responseHash;
    Bytes challenge;
  };

  platform::dispatch::Async<Result<void>> runPairing();
  platform::dispatch::Async<Result<HostCertificate>> phaseGetServerCert(Bytes salt);
  platform::dispatch::Async<Result<HostChallenge>> phaseClientChallenge(Bytes randomChallenge, Bytes aesKey);
  platform::dispatch::Async<Result<void>> phaseServerChallengeResp(
      Bytes serverChallenge, Bytes clientSecret, Bytes aesKey, Bytes randomChallenge, Bytes serverCertSig,
      Bytes serverResponseHash, platform::security::RsaPublicKey serverPublicKey);
  platform::dispatch::Async<Result<void>> phaseClientPairingSecret(Bytes clientSecret);
  platform::dispatch::Async<Result<void>> phasePairChallenge();
  platform::dispatch::Async<Result<XMLNode>> pairCall(std::string phrase, HostHTTPClient::QueryItems params,
                                                      bool overHTTPS);
  Bytes randomBytes(std::size_t count);

  HostHTTPClient& http_;
  std::shared_ptr<const HostIdentity> identity_;
  platform::security::RandomSource& random_;
  std::optional<Bytes> serverCertDER_;
};

}  // namespace quarro::app
