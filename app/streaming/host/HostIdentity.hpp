// The one long-lived identity this computer shows every streaming host: an RSA-2048 key and a self-signed
// certificate made from it, both kept in the keychain. It answers TLS client-certificate requests, signs
// during PIN pairing and writes certificates as PEM. Immutable once made; any thread may read it.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quarro/platform/keychain/KeychainStore.hpp"
#include "quarro/platform/security/Bytes.hpp"
#include "quarro/platform/security/RsaPrivateKey.hpp"

namespace quarro::app {

struct HostIdentityError {
  enum class Kind { keyGeneration, signing, publicKeyExtraction };
  Kind kind;
  std::string message;  // the library's reason, when it gave one
};

class HostIdentity {
 public:
  using Bytes = platform::security::Bytes;
  using ByteView = platform::security::ByteView;

  // Keychain items: the private key as PKCS #1 DER, and the certificate as DER.
  static constexpr std::string_view keyService = "app.quarro.host-identity.key";
  static constexpr std::string_view keyAccount = "private-key";
  static constexpr std::string_view certificateService = "app.quarro.host-identity";
  static constexpr std::string_view certificateAccount = "certificate";
  static constexpr std::string_view commonName = "Quarro";
  static constexpr std::chrono::seconds backdating{86'400};
  static constexpr std::chrono::seconds lifetime{630'720'000};  // 7,300 days

  // Loads key and certificate from `keychain`, making and storing what is missing. A keychain that will not
  // keep the key leaves an in-memory key for this run (not persisted, and offered to no TLS peer).
  static std::expected<std::shared_ptr<const HostIdentity>, HostIdentityError> make(
      platform::keychain::KeychainStore& keychain,
      std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
  // The application's identity, made on first use from the app's keychain; empty when making it failed.
  static std::shared_ptr<const HostIdentity> shared();

  const platform::security::RsaPrivateKey& privateKey() const { return privateKey_; }
  platform::security::RsaPublicKey publicKey() const { return privateKey_.publicKey(); }
  const Bytes& certDER() const { return certDER_; }
  // The key lives in the keychain and the certificate is stored there as well.
  bool isPersisted() const { return persisted_; }

  // What TLS client authentication presents. Secret: it goes to the TLS library only.
  struct TlsIdentity {
    std::string certificatePem;
    std::string privateKeyPem;
  };
  // Only a key kept in the keychain is offered; nothing otherwise.
  std::optional<TlsIdentity> identity() const;

  // PKCS #1 v1.5 with SHA-256 over the whole message, 256 bytes; nothing when signing fails.
  std::optional<Bytes> sign(ByteView message) const;

  // Base64 lines of 64 characters between "-----BEGIN <type>-----" and "-----END <type>-----", every line
  // ending with a line feed.
  static std::string pem(ByteView der, std::string_view type);
  // The signatureValue of a certificate (without the unused-bits byte, which must be zero), or nothing.
  static std::optional<Bytes> extractCertSignature(ByteView der);
  // The DER of "CERTIFICATE" PEM text: the begin and end lines removed, white space dropped, standard base64
  // decoded; nothing when it does not decode.
  static std::optional<Bytes> certificateDER(std::string_view pem);

  HostIdentity(platform::security::RsaPrivateKey key, Bytes certDER, bool keyInKeychain, bool persisted);

 private:
  platform::security::RsaPrivateKey privateKey_;
  Bytes certDER_;
  bool keyInKeychain_;
  bool persisted_;
};

}  // namespace quarro::app
