// The five exchanges of PIN pairing, in order; the first failure ends the run, and "/unpair" follows it.
#include "streaming/host/PairingManager.hpp"

#include <cstdio>

#include "quarro/platform/security/Certificate.hpp"

#include "streaming/host/HostCrypto.hpp"

namespace quarro::app {

namespace {

using Bytes = PairingManager::Bytes;
using platform::dispatch::Async;

// The host's verdict on a stage; a missing element counts as a refusal, like any text but "1".
bool pairedIn(const XMLNode& root) {
  auto paired = root.firstText("paired");
  return paired && *paired == "1";
}

Bytes concat(const Bytes& a, const Bytes& b, const Bytes& c = {}) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  out.insert(out.end(), c.begin(), c.end());
  return out;
}

// Takes an optional so that failed hex decoding and failed decryption end in the same empty
// result.
std::optional<Bytes> decrypt(const std::optional<Bytes>& sealed, const Bytes& key) {
  if (!sealed) return std::nullopt;
  auto opened = HostCrypto::cryptECB(*sealed, key, HostCrypto::Operation::decrypt);
  if (!opened) return std::nullopt;
  return std::move(*opened);
}

}  // namespace

std::string PairingPhase::description() const {
  // Both tables are indexed by enumerator value, so their order must follow Step and PairingError,
  // and a new enumerator needs its entry here.
  static constexpr const char* steps[] = {"idle",      "generatingPin", "exchangingCerts", "challenging",
                                          "verifying", "paired",        "failed"};
  static constexpr const char* errors[] = {"hostBusy", "wrongPin", "mitm", "network", "badResponse"};
  std::string text = steps[static_cast<int>(step)];
  if (error) text += std::string("(") + errors[static_cast<int>(*error)] + ")";
  return text;
}

PairingManager::PairingManager(HostHTTPClient& http, std::shared_ptr<const HostIdentity> identity,
                               platform::security::RandomSource& random)
    : phase(*this, PairingPhase::at(PairingPhase::Step::idle)),
      pin(*this),
      http_(http),
      identity_(std::move(identity)),
      random_(random) {}

std::string PairingManager::formatPin(std::uint32_t drawn) {
  char text[16];
  // The remainder keeps the number to four digits and the format pads it: 42 becomes "0042", and
  // 12345 becomes "2345".
  std::snprintf(text, sizeof text, "%04u", static_cast<unsigned>(drawn % 10000));
  return text;
}

// A failed draw comes back as an empty array, which runPairing tells from a real salt by its
// length.
Bytes PairingManager::randomBytes(std::size_t count) {
  auto bytes = random_.bytes(count);
  return bytes ? std::move(*bytes) : Bytes{};
}

// Gives every failure of runPairing the same way out. The failed phase is published only after the
// "/unpair" call has returned, so whoever waits for that phase sees it once the clean-up attempt
// is over.
Async<std::expected<void, PairingError>> PairingManager::pair() {
  auto outcome = co_await runPairing();
  if (outcome) {
    phase = PairingPhase::at(PairingPhase::Step::paired);
    co_return outcome;
  }
  HostHTTPClient::QueryItems none;
  auto unpaired = co_await http_.getXML("/unpair", std::move(none), false);
  (void)unpaired;  // the failure reported is the pairing's own
  phase = PairingPhase::failed(outcome.error());
  co_return outcome;
}

Async<PairingManager::Result<void>> PairingManager::runPairing() {
  // The later stages use identity_ without checking it, so a null one has to stop here.
  if (!identity_) co_return std::unexpected(PairingError::badResponse);
  const Bytes salt = randomBytes(16);
  auto drawn = random_.uniform(10000);
  if (salt.size() != 16 || !drawn) co_return std::unexpected(PairingError::badResponse);
  const std::string code = formatPin(*drawn);
  // The AES key is the first 16 bytes of SHA-256 over the 16 salt bytes followed by the four PIN
  // digits as text, 20 bytes in all. The host is sent the salt but not the PIN, so it reaches the
  // same key only when the PIN is entered there.
  Bytes seed = salt;
  seed.insert(seed.end(), code.begin(), code.end());
  Bytes aesKey = HostCrypto::sha256(seed);
  aesKey.resize(16);
  // Published before the first request, so the PIN can be read while the host's reply is still
  // pending.
  pin = code;

  phase = PairingPhase::at(PairingPhase::Step::generatingPin);
  // Nothing suspends between these two assignments, so a reader that polls on the same thread sees
  // only the second.
  phase = PairingPhase::at(PairingPhase::Step::exchangingCerts);
  auto host = co_await phaseGetServerCert(salt);
  if (!host) co_return std::unexpected(host.error());

  phase = PairingPhase::at(PairingPhase::Step::challenging);
  // Kept until phaseServerChallengeResp, which needs the plain bytes to check the hash the host
  // returns for them.
  Bytes randomChallenge = randomBytes(16);
  auto challenge = co_await phaseClientChallenge(randomChallenge, aesKey);
  if (!challenge) co_return std::unexpected(challenge.error());

  Bytes clientSecret = randomBytes(16);
  // The response hash was received one stage earlier but can be checked only now, when the host
  // reveals the secret that went into it.
  auto checked =
      co_await phaseServerChallengeResp(challenge->challenge, clientSecret, aesKey, randomChallenge,
                                        host->signature, challenge->responseHash, host->publicKey);
  if (!checked) co_return checked;

  auto secret = co_await phaseClientPairingSecret(clientSecret);
  if (!secret) co_return secret;

  phase = PairingPhase::at(PairingPhase::Step::verifying);
  co_return co_await phasePairChallenge();
}

Async<PairingManager::Result<PairingManager::HostCertificate>> PairingManager::phaseGetServerCert(
    Bytes salt) {
  const std::string clientPem = HostIdentity::pem(identity_->certDER(), "CERTIFICATE");
  HostHTTPClient::QueryItems items;
  items.emplace_back("devicename", "Quarro");
  items.emplace_back("updateState", "1");
  items.emplace_back("salt", HostCrypto::hexEncode(salt));
  // Certificates travel as hex of their PEM text, not of their DER. The host's own is unwrapped
  // below in the reverse order: hex, PEM, DER.
  items.emplace_back("clientcert", HostCrypto::hexEncode(platform::security::asBytes(clientPem)));
  auto reply = co_await pairCall("getservercert", std::move(items), false);
  if (!reply) co_return std::unexpected(reply.error());
  auto plain = reply->firstText("plaincert");
  // A refusal at this first stage is reported as hostBusy, while the same refusal in a later stage
  // becomes badResponse.
  if (!pairedIn(*reply) || !plain || plain->empty()) co_return std::unexpected(PairingError::hostBusy);

  auto pemBytes = HostCrypto::hexDecode(*plain);
  if (!pemBytes) co_return std::unexpected(PairingError::badResponse);
  auto der = HostIdentity::certificateDER(std::string(pemBytes->begin(), pemBytes->end()));
  if (!der) co_return std::unexpected(PairingError::badResponse);
  auto certificate = platform::security::Certificate::fromDer(*der);
  if (!certificate) co_return std::unexpected(PairingError::badResponse);
  auto publicKey = certificate->publicKey();
  auto signature = HostIdentity::extractCertSignature(*der);
  // Checked before pinning: the key verifies the host's secret later, and the signature is part of
  // the response hash.
  if (!publicKey || !signature) co_return std::unexpected(PairingError::badResponse);

  // phasePairChallenge runs over TLS and relies on this pin. The second copy lets the caller store
  // the certificate once pairing has succeeded.
  http_.pinnedServerCertDER = *der;
  serverCertDER_ = *der;
  co_return HostCertificate{*publicKey, std::move(*signature)};
}

Async<PairingManager::Result<PairingManager::HostChallenge>> PairingManager::phaseClientChallenge(
    Bytes randomChallenge, Bytes aesKey) {
  auto sealed = HostCrypto::cryptECB(randomChallenge, aesKey, HostCrypto::Operation::encrypt);
  if (!sealed) co_return std::unexpected(PairingError::badResponse);
  HostHTTPClient::QueryItems items;
  items.emplace_back("clientchallenge", HostCrypto::hexEncode(*sealed));
  auto reply = co_await pairCall("clientchallenge", std::move(items), false);
  if (!reply) co_return std::unexpected(reply.error());
  if (!pairedIn(*reply)) co_return std::unexpected(PairingError::badResponse);
  auto answer = reply->firstText("challengeresponse");
  auto opened = decrypt(answer ? HostCrypto::hexDecode(*answer) : std::nullopt, aesKey);
  // The answer holds a 32-byte SHA-256 hash and then the host's 16-byte challenge, 48 bytes
  // together; anything after them is ignored.
  if (!opened || opened->size() < 48) co_return std::unexpected(PairingError::badResponse);
  co_return HostChallenge{Bytes(opened->begin(), opened->begin() + 32),
                          Bytes(opened->begin() + 32, opened->begin() + 48)};
}

// Answers the host's challenge, then tests the host twice: its signature must match the
// certificate's key, and its earlier hash must match our challenge.
Async<PairingManager::Result<void>> PairingManager::phaseServerChallengeResp(
    Bytes serverChallenge, Bytes clientSecret, Bytes aesKey, Bytes randomChallenge, Bytes serverCertSig,
    Bytes serverResponseHash, platform::security::RsaPublicKey serverPublicKey) {
  // Our own certificate's signature goes into the proof; without it the host could never check us.
  auto clientCertSig = HostIdentity::extractCertSignature(identity_->certDER());
  if (!clientCertSig || clientCertSig->empty()) co_return std::unexpected(PairingError::badResponse);
  // A commitment: the host cannot recompute this digest until phaseClientPairingSecret reveals
  // clientSecret, so the two stages must keep this order.
  const Bytes digest = HostCrypto::sha256(concat(serverChallenge, *clientCertSig, clientSecret));
  auto sealed = HostCrypto::cryptECB(digest, aesKey, HostCrypto::Operation::encrypt);
  if (!sealed) co_return std::unexpected(PairingError::badResponse);
  HostHTTPClient::QueryItems items;
  items.emplace_back("serverchallengeresp", HostCrypto::hexEncode(*sealed));
  auto reply = co_await pairCall("serverchallengeresp", std::move(items), false);
  if (!reply) co_return std::unexpected(reply.error());
  if (!pairedIn(*reply)) co_return std::unexpected(PairingError::badResponse);
  auto text = reply->firstText("pairingsecret");
  auto secret = text ? HostCrypto::hexDecode(*text) : std::nullopt;
  // At least 272 bytes: a 16-byte secret, then its signature, which takes 256 bytes with an
  // RSA-2048 key.
  if (!secret || secret->size() < 16 + 256) co_return std::unexpected(PairingError::badResponse);

  const Bytes hostSecret(secret->begin(), secret->begin() + 16);
  const Bytes hostSignature(secret->begin() + 16, secret->end());
  // The signature is tested first, so a host that fails both tests is reported as mitm and not as
  // wrongPin.
  if (!serverPublicKey.verify(hostSecret, hostSignature)) co_return std::unexpected(PairingError::mitm);
  // A host given another PIN derives another AES key, decrypts our challenge to different bytes
  // and so hashes something else.
  if (HostCrypto::sha256(concat(randomChallenge, serverCertSig, hostSecret)) != serverResponseHash)
    co_return std::unexpected(PairingError::wrongPin);
  co_return Result<void>{};
}

// Reveals the secret behind the earlier digest together with our signature over it, 16 + 256 = 272
// bytes or 544 hex digits, so the host can check both.
Async<PairingManager::Result<void>> PairingManager::phaseClientPairingSecret(Bytes clientSecret) {
  auto signature = identity_->sign(clientSecret);
  if (!signature || signature->size() != 256) co_return std::unexpected(PairingError::badResponse);
  HostHTTPClient::QueryItems items;
  items.emplace_back("clientpairingsecret", HostCrypto::hexEncode(concat(clientSecret, *signature)));
  auto reply = co_await pairCall("clientpairingsecret", std::move(items), false);
  if (!reply) co_return std::unexpected(reply.error());
  if (!pairedIn(*reply)) co_return std::unexpected(PairingError::badResponse);
  co_return Result<void>{};
}

// The only stage over HTTPS, so it must follow phaseGetServerCert, which sets the pin.
Async<PairingManager::Result<void>> PairingManager::phasePairChallenge() {
  HostHTTPClient::QueryItems none;
  auto reply = co_await pairCall("pairchallenge", std::move(none), true);
  if (!reply) co_return std::unexpected(reply.error());
  if (!pairedIn(*reply)) co_return std::unexpected(PairingError::badResponse);
  co_return Result<void>{};
}

// Any error from the client becomes network and its details are dropped. A reply that refuses
// still counts as a reply, so each stage tests "paired" itself.
Async<PairingManager::Result<XMLNode>> PairingManager::pairCall(std::string phrase,
                                                                HostHTTPClient::QueryItems params,
                                                                bool overHTTPS) {
  auto reply = co_await http_.pair(std::move(phrase), std::move(params), overHTTPS);
  if (!reply) co_return std::unexpected(PairingError::network);
  co_return std::move(*reply);
}

}  // namespace quarro::app
