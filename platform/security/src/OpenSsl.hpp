// What the module's sources share: owning wrappers of OpenSSL objects and the library's reason for a failure.
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "quarro/platform/security/Bytes.hpp"
#include "quarro/platform/security/Certificate.hpp"
#include "quarro/platform/security/SecurityError.hpp"

namespace quarro::platform::security {

namespace detail {

struct KeyHandle {
  explicit KeyHandle(EVP_PKEY* k) : key(k) {}
  ~KeyHandle() { EVP_PKEY_free(key); }
  KeyHandle(const KeyHandle&) = delete;
  KeyHandle& operator=(const KeyHandle&) = delete;
  EVP_PKEY* key;
};

struct CertificateHandle {
  CertificateHandle(X509* c, Bytes d) : certificate(c), der(std::move(d)) {}
  ~CertificateHandle() { X509_free(certificate); }
  CertificateHandle(const CertificateHandle&) = delete;
  CertificateHandle& operator=(const CertificateHandle&) = delete;
  X509* certificate;
  Bytes der;
};

}  // namespace detail

template <class T, void (*Free)(T*)>
struct OpenSslDeleter {
  void operator()(T* p) const { Free(p); }
};
using BioPtr = std::unique_ptr<BIO, OpenSslDeleter<BIO, BIO_free_all>>;
using MdContextPtr = std::unique_ptr<EVP_MD_CTX, OpenSslDeleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using CipherContextPtr = std::unique_ptr<EVP_CIPHER_CTX, OpenSslDeleter<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
using X509Ptr = std::unique_ptr<X509, OpenSslDeleter<X509, X509_free>>;

// `what`, followed by OpenSSL's queued reasons; empties the queue so later calls start clean.
SecurityError openSslFailure(SecurityErrorCode code, std::string_view what);

// Takes over a parsed or freshly made certificate, keeping its DER encoding; `code` names a failure.
std::expected<Certificate, SecurityError> adoptCertificate(X509Ptr certificate, SecurityErrorCode code);

// A read-only memory BIO over the text.
BioPtr readBio(std::string_view text);
// Everything written into a memory BIO.
std::string bioText(BIO* bio);

}  // namespace quarro::platform::security
