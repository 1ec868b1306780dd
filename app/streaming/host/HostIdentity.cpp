// Making the identity: key first (keychain, else new and stored, else in memory), then the certificate
// (stored, else built), then the certificate stored beside a keychain key.
#include "streaming/host/HostIdentity.hpp"

#include "quarro/platform/foundation/Base64.hpp"
#include "quarro/platform/security/Certificate.hpp"
#include "quarro/platform/security/SelfSignedCertificate.hpp"

#include "auth/Keychain.hpp"
#include "streaming/host/ASN1Reader.hpp"

namespace quarro::app {

namespace security = platform::security;
using platform::keychain::KeychainStatus;
using platform::keychain::KeychainStore;

namespace {

// A missing item, a failed read and bytes that do not decode all give nothing, and make() then
// generates a new key.
std::optional<security::RsaPrivateKey> loadPrivateKey(KeychainStore& keychain) {
  auto stored = keychain.read(HostIdentity::keyService, HostIdentity::keyAccount);
  if (!stored) return std::nullopt;
  auto key = security::RsaPrivateKey::fromPkcs1Der(*stored);
  if (!key) return std::nullopt;
  return *key;
}

// True when the keychain now holds `key`.
bool storePrivateKey(KeychainStore& keychain, const security::RsaPrivateKey& key) {
  auto der = key.pkcs1Der();
  if (!der) return false;
  auto added = keychain.add(HostIdentity::keyService, HostIdentity::keyAccount, *der);
  // add() does not replace an existing item, such as stored bytes that no longer decode as a key,
  // so a duplicate is overwritten through update().
  if (!added && added.error().status == KeychainStatus::duplicateItem)
    added = keychain.update(HostIdentity::keyService, HostIdentity::keyAccount, *der);
  return added.has_value();
}

// The bytes are parsed only to check them; what is returned is exactly what was stored.
std::optional<HostIdentity::Bytes> loadStoredCertificateDER(KeychainStore& keychain) {
  auto stored = keychain.read(HostIdentity::certificateService, HostIdentity::certificateAccount);
  if (!stored || !security::Certificate::fromDer(*stored)) return std::nullopt;
  return *stored;
}

// A certificate for another key would fail every TLS handshake and every pairing: it does not count.
bool belongsTo(const HostIdentity::Bytes& der, const security::RsaPrivateKey& key) {
  auto certificate = security::Certificate::fromDer(der);
  if (!certificate) return false;
  auto certificateKey = certificate->publicKey();
  return certificateKey && *certificateKey == key.publicKey();
}

// The start lies before `now`, so a host whose clock runs behind by no more than the backdating
// still finds the certificate valid. Every error other than signing is reported as
// publicKeyExtraction, with the library's message kept.
std::expected<HostIdentity::Bytes, HostIdentityError> buildCertificate(
    const security::RsaPrivateKey& key, std::chrono::system_clock::time_point now) {
  security::CertificateRequest request;
  request.commonName = std::string(HostIdentity::commonName);
  request.notBefore = now - HostIdentity::backdating;
  request.notAfter = now + HostIdentity::lifetime;
  request.serialNumber = 0;
  auto certificate = security::makeSelfSignedCertificate(key, request);
  if (!certificate) {
    const auto kind = certificate.error().code == security::SecurityErrorCode::signing
                          ? HostIdentityError::Kind::signing
                          : HostIdentityError::Kind::publicKeyExtraction;
    return std::unexpected(HostIdentityError{kind, certificate.error().message});
  }
  return certificate->der();
}

bool storeCertificate(KeychainStore& keychain, const HostIdentity::Bytes& der) {
  if (!security::Certificate::fromDer(der)) return false;
  // After the first successful run the stored bytes normally match, so later starts return here
  // without writing to the keychain.
  if (auto stored = keychain.read(HostIdentity::certificateService, HostIdentity::certificateAccount);
      stored && *stored == der)
    return true;
  auto added = keychain.add(HostIdentity::certificateService, HostIdentity::certificateAccount, der);
  if (!added && added.error().status == KeychainStatus::duplicateItem)
    added = keychain.update(HostIdentity::certificateService, HostIdentity::certificateAccount, der);
  return added.has_value();
}

}  // namespace

HostIdentity::HostIdentity(security::RsaPrivateKey key, Bytes certDER, bool keyInKeychain, bool persisted)
    : privateKey_(std::move(key)),
      certDER_(std::move(certDER)),
      keyInKeychain_(keyInKeychain),
      persisted_(persisted) {}

// Only a failure to generate a key or build a certificate is an error. A failure to store either
// one still yields an identity, with the two flags recording what was kept.
std::expected<std::shared_ptr<const HostIdentity>, HostIdentityError> HostIdentity::make(
    KeychainStore& keychain, std::chrono::system_clock::time_point now) {
  bool keyInKeychain = true;
  std::optional<security::RsaPrivateKey> key = loadPrivateKey(keychain);
  if (!key) {
    auto fresh = security::RsaPrivateKey::generate(2048);
    if (!fresh)
      return std::unexpected(
          HostIdentityError{HostIdentityError::Kind::keyGeneration, fresh.error().message});
    // The key must be stored before the next line moves it away. If storing fails, it lives only
    // as long as this identity.
    keyInKeychain = storePrivateKey(keychain, *fresh);
    key = std::move(*fresh);
  }

  std::optional<Bytes> certDER = loadStoredCertificateDER(keychain);
  // After a new key was generated, a certificate left from the old one is dropped here and rebuilt
  // below.
  if (certDER && !belongsTo(*certDER, *key)) certDER.reset();
  if (!certDER) {
    auto built = buildCertificate(*key, now);
    if (!built) return std::unexpected(built.error());
    certDER = std::move(*built);
  }

  // The short circuit keeps a certificate out of the keychain when its key is not there, as it
  // would match no key on the next start.
  const bool persisted = keyInKeychain && storeCertificate(keychain, *certDER);
  return std::make_shared<const HostIdentity>(std::move(*key), std::move(*certDER), keyInKeychain, persisted);
}

// Made once, on first use, and kept for the life of the process. A failure is kept too: the result
// is then null on every call, so callers must check it.
std::shared_ptr<const HostIdentity> HostIdentity::shared() {
  static const std::shared_ptr<const HostIdentity> identity = [] {
    auto made = make(*Keychain::shared());
    return made ? *made : nullptr;
  }();
  return identity;
}

// A key held only in memory gives no TLS identity, so HTTPS requests fail before sending, although
// sign() still works with it.
std::optional<HostIdentity::TlsIdentity> HostIdentity::identity() const {
  if (!keyInKeychain_) return std::nullopt;
  auto key = privateKey_.pkcs1Pem();
  if (!key || !security::Certificate::fromDer(certDER_)) return std::nullopt;
  return TlsIdentity{pem(certDER_, "CERTIFICATE"), std::move(*key)};
}

// The reason for a failed signature is dropped; callers learn only that there is none.
std::optional<HostIdentity::Bytes> HostIdentity::sign(ByteView message) const {
  auto signature = privateKey_.sign(message);
  if (!signature) return std::nullopt;
  return std::move(*signature);
}

std::string HostIdentity::pem(ByteView der, std::string_view type) {
  const std::string body = platform::foundation::base64Encode(der);
  std::string text = "-----BEGIN " + std::string(type) + "-----\n";
  // PEM wraps its base64 at 64 characters: a body of 100 gives one line of 64 and one of 36, as
  // substr stops at the end.
  for (std::size_t at = 0; at < body.size(); at += 64) text += body.substr(at, 64) + "\n";
  text += "-----END " + std::string(type) + "-----\n";
  return text;
}

// A certificate is a SEQUENCE (0x30) of three elements: the signed body, the signature algorithm
// and the signature. Bytes after the outer sequence are not looked at.
std::optional<HostIdentity::Bytes> HostIdentity::extractCertSignature(ByteView der) {
  ASN1Reader outer{der};
  auto certificate = outer.readTLV();
  if (!certificate || certificate->tag != 0x30) return std::nullopt;
  ASN1Reader inner{certificate->content};
  // These two reads step over the body and the algorithm; their order matters only in that the
  // signature comes third.
  if (!inner.readTLV() || !inner.readTLV()) return std::nullopt;
  auto signature = inner.readTLV();
  // The signature is a BIT STRING (0x03) whose first content byte counts the unused bits at the
  // end. A signature is whole bytes, so anything but 0 is refused, and emptiness is tested before
  // that byte is read.
  if (!signature || signature->tag != 0x03 || signature->content.empty() || signature->content[0] != 0)
    return std::nullopt;
  // Leaves out the unused-bits byte: for a 2048-bit RSA key, 257 content bytes give a signature of
  // 256.
  return Bytes(signature->content.begin() + 1, signature->content.end());
}

// The markers are optional, so bare base64 is read as well. The result is only decoded, not
// parsed, so it may still be no certificate.
std::optional<HostIdentity::Bytes> HostIdentity::certificateDER(std::string_view text) {
  std::string body(text);
  for (std::string_view marker : {"-----BEGIN CERTIFICATE-----", "-----END CERTIFICATE-----"}) {
    if (auto at = body.find(marker); at != std::string::npos) body.erase(at, marker.size());
  }
  // Takes out the line breaks that PEM wrapping puts inside the base64, along with any other white
  // space, before decoding.
  std::erase_if(
      body, [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f'; });
  auto der = platform::foundation::base64Decode(body);
  if (!der || der->empty()) return std::nullopt;
  return Bytes(der->begin(), der->end());
}

}  // namespace quarro::app
