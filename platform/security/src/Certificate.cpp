// Certificates on OpenSSL's X509: strict DER reading, PEM both ways, and the fields callers need.
#include "quarro/platform/security/Certificate.hpp"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <ctime>

#include "OpenSsl.hpp"
#include "quarro/platform/foundation/Hex.hpp"
#include "quarro/platform/security/Sha256.hpp"

namespace quarro::platform::security {

namespace {

std::string commonNameOf(const X509_NAME* name) {
  // Starting at -1 searches from the first entry, so with several common names the first one is
  // used.
  int index = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
  if (index < 0) return {};
  const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
  unsigned char* utf8 = nullptr;
  // Converts from whichever ASN.1 string type the name uses into a newly allocated UTF-8 buffer,
  // which has to be freed here. A negative size means the conversion failed.
  int size = ASN1_STRING_to_UTF8(&utf8, value);
  if (size < 0) return {};
  std::string text(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(size));
  OPENSSL_free(utf8);
  return text;
}

std::chrono::system_clock::time_point timeOf(const ASN1_TIME* time) {
  // A time that cannot be read gives the clock's epoch, which callers cannot tell from a real date
  // of 1 January 1970.
  std::tm parts{};
  if (ASN1_TIME_to_tm(time, &parts) != 1) return {};
  // The parts are in UTC, so timegm is used; mktime would shift them by the local time zone.
  return std::chrono::system_clock::from_time_t(timegm(&parts));
}

}  // namespace

std::expected<Certificate, SecurityError> Certificate::fromDer(ByteView der) {
  // d2i_X509 moves this pointer past what it parsed, so a separate copy keeps the start of the
  // input for the check below.
  const unsigned char* next = der.data();
  X509Ptr certificate(der.empty() ? nullptr : d2i_X509(nullptr, &next, static_cast<long>(der.size())));
  if (!certificate)
    return std::unexpected(openSslFailure(SecurityErrorCode::invalidCertificate, "not an X.509 certificate"));
  // With 803 bytes of input and an 800-byte certificate, `next` stops 3 bytes short of the end and
  // the input is refused.
  if (next != der.data() + der.size()) {
    return std::unexpected(
        SecurityError{SecurityErrorCode::invalidCertificate, "bytes after the certificate"});
  }
  // Copied from the input instead of encoded again, so der() returns exactly the bytes that were
  // given.
  Bytes kept(der.begin(), der.end());
  return Certificate(
      std::make_shared<const detail::CertificateHandle>(certificate.release(), std::move(kept)));
}

std::expected<Certificate, SecurityError> Certificate::fromPem(std::string_view pem) {
  BioPtr in = readBio(pem);
  X509Ptr certificate(in ? PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!certificate) {
    return std::unexpected(openSslFailure(SecurityErrorCode::invalidCertificate, "no PEM certificate"));
  }
  // PEM reading leaves no DER bytes at hand, so adoptCertificate produces them from the parsed
  // certificate.
  return adoptCertificate(std::move(certificate), SecurityErrorCode::invalidCertificate);
}

// Wraps a certificate that is already parsed or built, taking ownership of it. `code` lets the
// caller choose which error a failed encoding is reported as.
std::expected<Certificate, SecurityError> adoptCertificate(X509Ptr certificate, SecurityErrorCode code) {
  // A null pointer makes i2d_X509 allocate the buffer itself, hence the OPENSSL_free once the
  // bytes are copied.
  unsigned char* der = nullptr;
  int size = i2d_X509(certificate.get(), &der);
  if (size <= 0) return std::unexpected(openSslFailure(code, "the certificate cannot be encoded"));
  Bytes kept(der, der + size);
  OPENSSL_free(der);
  return Certificate(
      std::make_shared<const detail::CertificateHandle>(certificate.release(), std::move(kept)));
}

const Bytes& Certificate::der() const {
  return certificate_->der;
}

std::string Certificate::pem() const {
  // A failure at either step gives an empty string, since this method has no error result.
  BioPtr out(BIO_new(BIO_s_mem()));
  if (!out || PEM_write_bio_X509(out.get(), certificate_->certificate) != 1) {
    ERR_clear_error();
    return {};
  }
  return bioText(out.get());
}

std::expected<RsaPublicKey, SecurityError> Certificate::publicKey() const {
  EVP_PKEY* key = X509_get_pubkey(certificate_->certificate);  // a new reference
  if (!key) return std::unexpected(openSslFailure(SecurityErrorCode::invalidCertificate, "no public key"));
  // The handle takes the reference before the kind of key is checked, so it has an owner on the
  // refusing return as well.
  auto handle = std::make_shared<const detail::KeyHandle>(key);
  if (!EVP_PKEY_is_a(key, "RSA")) {
    return std::unexpected(
        SecurityError{SecurityErrorCode::invalidCertificate, "the certificate's key is not RSA"});
  }
  return RsaPublicKey(std::move(handle));
}

Bytes Certificate::signatureValue() const {
  // This pointer stays owned by the certificate, so it is not freed and the bytes are copied out.
  const ASN1_BIT_STRING* signature = nullptr;
  X509_get0_signature(&signature, nullptr, certificate_->certificate);
  if (!signature) return {};
  const unsigned char* data = ASN1_STRING_get0_data(signature);
  return Bytes(data, data + ASN1_STRING_length(signature));
}

bool Certificate::isSignedBy(const RsaPublicKey& issuerKey) const {
  bool valid = X509_verify(certificate_->certificate, issuerKey.handle().key) == 1;
  // A failed check leaves entries in OpenSSL's per-thread error queue; clearing them keeps a
  // later, unrelated failure from reporting them.
  ERR_clear_error();
  return valid;
}

Bytes Certificate::sha256Fingerprint() const {
  // Hashes the kept DER bytes, so two certificates that compare equal also share a fingerprint.
  return sha256(certificate_->der);
}

std::string Certificate::sha256FingerprintHex() const {
  return foundation::hexEncode(sha256Fingerprint());
}

int Certificate::version() const {
  // X.509 stores the version counting from zero, so a stored 2 means version 3.
  return static_cast<int>(X509_get_version(certificate_->certificate)) + 1;
}

std::string Certificate::subjectCommonName() const {
  return commonNameOf(X509_get_subject_name(certificate_->certificate));
}

std::string Certificate::issuerCommonName() const {
  return commonNameOf(X509_get_issuer_name(certificate_->certificate));
}

std::chrono::system_clock::time_point Certificate::notBefore() const {
  return timeOf(X509_get0_notBefore(certificate_->certificate));
}

std::chrono::system_clock::time_point Certificate::notAfter() const {
  return timeOf(X509_get0_notAfter(certificate_->certificate));
}

}  // namespace quarro::platform::security
