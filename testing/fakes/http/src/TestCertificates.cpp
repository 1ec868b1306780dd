// A throw-away CA and a server certificate signed by it, made with OpenSSL when a test starts.
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "quarro/testing/FakeHttpServer.hpp"

namespace quarro::testing {
namespace {

// Builds a CA and a server certificate signed by it in memory, writes the CA certificate to a file
// and returns the server's certificate and key as PEM text. For both certificates, make follows
// one order: key, basic fields, issuer, extensions, signature. The signature covers all that was
// set before it, so later changes would invalidate it. The CA key is dropped when make returns, so
// nothing more can be signed with it. A failed check throws, and the owning pointers free what
// exists by then.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
  void operator()(X509* p) const { X509_free(p); }
};
struct BioFree {
  void operator()(BIO* p) const { BIO_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificates: ") + what);
}

Pkey newKey() {
  Pkey key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation");
  return key;
}

// The context gives OpenSSL both certificates, since values such as "hash" and "keyid:always" are
// computed from them. The subject's public key must therefore be set before this is called.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  // X509_add_ext stores a copy, so this one still has to be freed here.
  X509_EXTENSION_free(ext);
}

Cert newCertificate(EVP_PKEY* key, const std::string& commonName) {
  Cert cert(X509_new());
  check(cert != nullptr, "certificate");
  // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit (0xff becomes 0x7f) keeps the encoded serial within 16 bytes; a positive
  // DER integer with that bit set needs an extra zero byte.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Validity starts an hour in the past, which tolerates a peer whose clock runs a little behind.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  return cert;
}

std::string pem(auto write) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  check(write(bio.get()) == 1, "PEM encoding");
  char* data = nullptr;
  // The BIO owns these bytes and frees them on return, so the result has to be a copy.
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

TestCertificates TestCertificates::make(const std::string& dir, std::vector<std::string> dnsNames,
                                        std::vector<std::string> ipAddresses) {
  Pkey caKey = newKey();
  Cert ca = newCertificate(caKey.get(), "Quarro Test CA");
  // The CA is self-signed: its issuer is its own subject.
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  check(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "CA signature");

  Pkey leafKey = newKey();
  Cert leaf = newCertificate(leafKey.get(), dnsNames.empty() ? "test server" : dnsNames.front());
  // Must equal the CA's subject, as clients find the issuer by this name.
  X509_set_issuer_name(leaf.get(), X509_get_subject_name(ca.get()));
  addExtension(leaf.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  addExtension(leaf.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
  addExtension(leaf.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  // Copies the key identifier out of the CA certificate, so the CA must already have its subject
  // key identifier.
  addExtension(leaf.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
  std::string san;
  for (const auto& n : dnsNames) san += (san.empty() ? "" : ",") + std::string("DNS:") + n;
  for (const auto& ip : ipAddresses) san += (san.empty() ? "" : ",") + std::string("IP:") + ip;
  if (!san.empty()) addExtension(leaf.get(), ca.get(), NID_subject_alt_name, san);
  check(X509_sign(leaf.get(), caKey.get(), EVP_sha256()) > 0, "leaf signature");

  TestCertificates out;
  std::string caPem = pem([&](BIO* b) { return PEM_write_bio_X509(b, ca.get()); });
  out.serverCertPem = pem([&](BIO* b) { return PEM_write_bio_X509(b, leaf.get()); });
  // No cipher is passed, so the key is written unencrypted and loads without a passphrase.
  out.serverKeyPem = pem([&](BIO* b) {
    return PEM_write_bio_PrivateKey(b, leafKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  // Several sets may share a folder, so each CA file gets a random name.
  unsigned char tag[4];
  RAND_bytes(tag, sizeof tag);
  // Four bytes make eight hex digits, plus the terminating null.
  char suffix[9];
  std::snprintf(suffix, sizeof suffix, "%02x%02x%02x%02x", tag[0], tag[1], tag[2], tag[3]);
  out.caPemFile = dir + "/test-ca-" + suffix + ".pem";
  std::ofstream file(out.caPemFile, std::ios::binary | std::ios::trunc);
  file << caPem;
  check(file.good(), "writing the CA file");
  return out;
}

}  // namespace quarro::testing
