// RSA-SHA256 signing and verification with PEM keys and certificates over OpenSSL.
#include "quarro/client/crypto/Rsa.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace quarro::client::crypto {

namespace {

// Turns PEM text into OpenSSL objects through a memory BIO and runs one signing, verifying or
// signature-reading operation on them. Each object sits in a unique_ptr with one of these
// deleters, so an early return releases what was already made. Nothing is kept between calls, and
// keys and certificates are parsed anew each time. Failure shows as an empty buffer or false.
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct X509Free {
  void operator()(X509* c) const { X509_free(c); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

std::unique_ptr<BIO, BioFree> memoryBio(const std::string& pem) {
  // The BIO reads straight from the string's memory without copying it, so the string must outlive
  // the BIO.
  return std::unique_ptr<BIO, BioFree>(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
}

std::unique_ptr<X509, X509Free> readCertificate(const std::string& pem) {
  auto bio = memoryBio(pem);
  if (!bio) return nullptr;
  return std::unique_ptr<X509, X509Free>(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

}  // namespace

Bytes rsaSha256Sign(const Bytes& data, const std::string& privateKeyPem) {
  auto bio = memoryBio(privateKeyPem);
  if (!bio) return {};
  std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (!key) return {};
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) return {};
  std::size_t len = 0;
  // The first call, with no output buffer, only asks for the largest signature size. The second
  // signs and sets len to the size really written, hence the resize after it.
  if (EVP_DigestSign(ctx.get(), nullptr, &len, data.data(), data.size()) != 1) return {};
  Bytes out(len);
  if (EVP_DigestSign(ctx.get(), out.data(), &len, data.data(), data.size()) != 1) return {};
  out.resize(len);
  return out;
}

bool rsaSha256Verify(const Bytes& data, const Bytes& signature, const std::string& certificatePem) {
  auto cert = readCertificate(certificatePem);
  if (!cert) return false;
  // X509_get_pubkey hands out a reference of its own, which has to be freed separately from the
  // certificate.
  std::unique_ptr<EVP_PKEY, KeyFree> key(X509_get_pubkey(cert.get()));
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) return false;
  // A mismatch gives 0 and other errors may give a negative value, so only an exact 1 counts as
  // valid.
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data.data(), data.size()) == 1;
}

Bytes certSignature(const std::string& certificatePem) {
  auto cert = readCertificate(certificatePem);
  if (!cert) return {};
  const ASN1_BIT_STRING* sig = nullptr;
  // The signature pointer belongs to the certificate, so the bytes are copied out while cert is
  // still alive.
  X509_get0_signature(&sig, nullptr, cert.get());
  if (!sig) return {};
  const unsigned char* p = ASN1_STRING_get0_data(sig);
  const int n = ASN1_STRING_length(sig);
  if (!p || n <= 0) return {};
  return Bytes(p, p + n);
}

}  // namespace quarro::client::crypto
