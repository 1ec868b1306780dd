// Self-signed certificates for tests, made with OpenSSL at run time.
#include "quarro/testing/TestIdentity.hpp"

#include <openssl/bio.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <stdexcept>

namespace quarro::testing {

namespace {

// Copies the text out, because the memory behind `data` belongs to the BIO and goes with it.
std::string bioText(BIO* bio) {
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(len));
}

}  // namespace

TestIdentity TestIdentity::make(const std::string& commonName, Key key) {
  EVP_PKEY* pkey = key == Key::rsa2048 ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256");
  if (!pkey) throw std::runtime_error("key generation failed");
  X509* cert = X509_new();
  // Version numbers count from zero in X.509, so 2 means version 3.
  X509_set_version(cert, 2);
  unsigned char serial[8];
  RAND_bytes(serial, sizeof serial);
  // Clears the top bit, so that the serial fits into eight bytes as a positive DER integer; 0xff
  // becomes 0x7f.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
  BN_free(bn);
  // Valid from an hour ago until two days from now, which leaves room for clocks that differ
  // slightly.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 2 * 24 * 3600);
  X509_set_pubkey(cert, pkey);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  // Issuer and subject are the same name, as self-signing requires. All fields must be set before
  // X509_sign, because the signature covers them.
  X509_set_issuer_name(cert, name);
  if (X509_sign(cert, pkey, EVP_sha256()) <= 0) throw std::runtime_error("signing failed");

  TestIdentity out;
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  out.certPem = bioText(bio);
  BIO_free(bio);

  // The first call only measures. The second writes and moves the pointer past the end, hence the
  // separate `p`.
  const int len = i2d_X509(cert, nullptr);
  out.certDer.resize(static_cast<std::size_t>(len));
  unsigned char* p = out.certDer.data();
  i2d_X509(cert, &p);

  bio = BIO_new(BIO_s_mem());
  OSSL_ENCODER_CTX* enc =
      OSSL_ENCODER_CTX_new_for_pkey(pkey, OSSL_KEYMGMT_SELECT_KEYPAIR, "PEM", "type-specific", nullptr);
  if (!enc || OSSL_ENCODER_to_bio(enc, bio) != 1) throw std::runtime_error("key encoding failed");
  OSSL_ENCODER_CTX_free(enc);
  out.keyPem = bioText(bio);
  BIO_free(bio);

  X509_free(cert);
  EVP_PKEY_free(pkey);
  return out;
}

// Builds the form curl takes for a pinned public key: the SHA-256 of the DER public key, in
// base64. The pin depends on the key alone, so another certificate for the same key has the same
// pin.
std::string TestIdentity::curlPin() const {
  BIO* bio = BIO_new_mem_buf(certPem.data(), static_cast<int>(certPem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!cert) throw std::runtime_error("the certificate does not read");
  // With a null pointer i2d_PUBKEY allocates the buffer itself, which is why OPENSSL_free follows.
  unsigned char* der = nullptr;
  const int length = i2d_PUBKEY(X509_get0_pubkey(cert), &der);
  X509_free(cert);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  EVP_Digest(der, static_cast<std::size_t>(length), digest, &digestLength, EVP_sha256(), nullptr);
  OPENSSL_free(der);
  // Base64 turns every three bytes, rounded up, into four characters, plus a final NUL. The 32
  // bytes of SHA-256 give 44 characters; `textLength` leaves out the NUL.
  unsigned char text[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  const int textLength = EVP_EncodeBlock(text, digest, static_cast<int>(digestLength));
  return "sha256//" + std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(textLength));
}

}  // namespace quarro::testing
