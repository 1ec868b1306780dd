// Makes an X.509 version 3 certificate for a key, signed by that same key with SHA-256 and RSA: issuer and
// subject are one common name, and there are no extensions (the form a client identity presents to peers
// that pin it instead of trusting a CA).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

#include "quarro/platform/security/Certificate.hpp"
#include "quarro/platform/security/RsaPrivateKey.hpp"
#include "quarro/platform/security/SecurityError.hpp"

namespace quarro::platform::security {

struct CertificateRequest {
  std::string commonName;  // written as a UTF8String
  std::chrono::system_clock::time_point notBefore;
  std::chrono::system_clock::time_point notAfter;
  std::uint64_t serialNumber = 0;
};

// Times are whole seconds in UTC: UTCTime through 2049, GeneralizedTime from 2050 on, as X.509 requires.
std::expected<Certificate, SecurityError> makeSelfSignedCertificate(const RsaPrivateKey& key,
                                                                    const CertificateRequest& request);

}  // namespace quarro::platform::security
