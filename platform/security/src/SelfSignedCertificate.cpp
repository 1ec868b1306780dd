// A bare self-signed certificate: version 3, one common name as issuer and subject, no extensions.
#include "quarro/platform/security/SelfSignedCertificate.hpp"

#include <openssl/asn1.h>
#include <openssl/bn.h>

#include "OpenSsl.hpp"

namespace quarro::platform::security {

namespace {

// The number is written into the certificate's own serial field, so nothing has to be handed over;
// the BIGNUM is only a stepping stone and is freed on either outcome.
bool setSerial(X509* certificate, std::uint64_t serial) {
  BIGNUM* number = BN_new();
  bool ok = number && BN_set_word(number, serial) == 1 &&
            BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate)) != nullptr;
  BN_free(number);
  return ok;
}

// OpenSSL picks the encoding by year: UTCTime up to 2049, GeneralizedTime after. Fractions of a
// second are lost.
bool setTime(ASN1_TIME* field, std::chrono::system_clock::time_point when) {
  return ASN1_TIME_set(field, std::chrono::system_clock::to_time_t(when)) != nullptr;
}

}  // namespace

std::expected<Certificate, SecurityError> makeSelfSignedCertificate(const RsaPrivateKey& key,
                                                                    const CertificateRequest& request) {
  // Equal times pass: only an end before the start is refused.
  if (request.notAfter < request.notBefore) {
    return std::unexpected(
        SecurityError{SecurityErrorCode::invalidInput, "the validity ends before it begins"});
  }
  X509Ptr certificate(X509_new());
  // The name belongs to the certificate and is edited in place; it must not be freed here.
  X509_NAME* name = certificate ? X509_get_subject_name(certificate.get()) : nullptr;
  auto cn = reinterpret_cast<const unsigned char*>(request.commonName.data());
  // The chain stops at the first failure. The common name must be added before
  // X509_set_issuer_name, which copies the name as it stands; swapped, the issuer would stay
  // empty.
  bool built = name && X509_set_version(certificate.get(), X509_VERSION_3) == 1 &&
               setSerial(certificate.get(), request.serialNumber) &&
               X509_NAME_add_entry_by_NID(name, NID_commonName, MBSTRING_UTF8, cn,
                                          static_cast<int>(request.commonName.size()), -1, 0) == 1 &&
               X509_set_issuer_name(certificate.get(), name) == 1 &&
               setTime(X509_getm_notBefore(certificate.get()), request.notBefore) &&
               setTime(X509_getm_notAfter(certificate.get()), request.notAfter) &&
               X509_set_pubkey(certificate.get(), key.handle().key) == 1;
  if (!built)
    return std::unexpected(openSslFailure(SecurityErrorCode::encoding, "building the certificate failed"));
  // Signing comes last because the signature covers every field set above. X509_sign returns the
  // signature's length, so success is any positive number.
  if (X509_sign(certificate.get(), key.handle().key, EVP_sha256()) <= 0) {
    return std::unexpected(openSslFailure(SecurityErrorCode::signing, "signing the certificate failed"));
  }
  return adoptCertificate(std::move(certificate), SecurityErrorCode::encoding);
}

}  // namespace quarro::platform::security
