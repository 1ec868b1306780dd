// An X.509 certificate read from DER or PEM ("CERTIFICATE"), with what pairing, pinning and the TLS
// identity read of it. The DER bytes are kept exactly as read, since pins compare them byte for byte.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "quarro/platform/security/Bytes.hpp"
#include "quarro/platform/security/RsaPublicKey.hpp"
#include "quarro/platform/security/SecurityError.hpp"

namespace quarro::platform::security {

namespace detail {
struct CertificateHandle;
}

class Certificate {
 public:
  // Exactly one certificate: bytes left over after it are refused.
  static std::expected<Certificate, SecurityError> fromDer(ByteView der);
  // The first "CERTIFICATE" block of the text.
  static std::expected<Certificate, SecurityError> fromPem(std::string_view pem);

  const Bytes& der() const;
  // Base64 lines of 64 characters between the begin and end lines, each line ending with a line feed.
  std::string pem() const;

  // The subject's key; `invalidCertificate` when it is not an RSA key.
  std::expected<RsaPublicKey, SecurityError> publicKey() const;
  // The signatureValue bits (for RSA, the PKCS #1 v1.5 signature over the to-be-signed part).
  Bytes signatureValue() const;
  // True when the certificate's signature verifies with `issuerKey`.
  bool isSignedBy(const RsaPublicKey& issuerKey) const;

  // SHA-256 of the DER bytes, and the same as lower-case hexadecimal.
  Bytes sha256Fingerprint() const;
  std::string sha256FingerprintHex() const;

  int version() const;  // 1 to 3
  std::string subjectCommonName() const;
  std::string issuerCommonName() const;
  std::chrono::system_clock::time_point notBefore() const;
  std::chrono::system_clock::time_point notAfter() const;

  bool operator==(const Certificate& other) const { return der() == other.der(); }

  // For the other types of this module.
  explicit Certificate(std::shared_ptr<const detail::CertificateHandle> certificate)
      : certificate_(std::move(certificate)) {}
  const detail::CertificateHandle& handle() const { return *certificate_; }

 private:
  std::shared_ptr<const detail::CertificateHandle> certificate_;
};

}  // namespace quarro::platform::security
