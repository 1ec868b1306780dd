// Self-signed certificates read by the openssl command, and certificates openssl makes read by us.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>
#include <vector>

#include "OpenSslTool.hpp"
#include "quarro/platform/security/Certificate.hpp"
#include "quarro/platform/security/SelfSignedCertificate.hpp"

namespace quarro::platform::security {
namespace {

using namespace std::chrono;
using testing::OpenSslTool;

// Generating an RSA key is slow, so the tests share one, made on first use.
const RsaPrivateKey& sharedKey() {
  static const RsaPrivateKey key = *RsaPrivateKey::generate();
  return key;
}

// The shape a client identity asks for: one day back, twenty years of 365 days ahead.
CertificateRequest identityRequest(system_clock::time_point now) {
  return {.commonName = "Quarro", .notBefore = now - seconds(86'400), .notAfter = now + seconds(630'720'000)};
}

// An empty needle would be found in any haystack.
bool contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// Takes ints so that byte literals can be listed without a cast; each value is cut to eight bits.
Bytes bytesOf(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// Builds a DER element as tag, length, content. The length takes one byte, which DER allows only
// up to 127 characters.
Bytes withTag(std::uint8_t tag, const std::string& text) {
  Bytes out{tag, static_cast<std::uint8_t>(text.size())};
  for (char c : text) out.push_back(static_cast<std::uint8_t>(c));
  return out;
}

// Checks our output with an independent reader, so a mistake shared by our writer and our parser
// would still show.
TEST(Certificate, SelfSignedCertificateIsReadAndVerifiedByOpenssl) {
  OpenSslTool openssl;
  // Certificate times carry whole seconds, so the clock is cut to match.
  auto now = floor<seconds>(system_clock::now());
  auto certificate = makeSelfSignedCertificate(sharedKey(), identityRequest(now));
  ASSERT_TRUE(certificate) << certificate.error().message;
  openssl.write("cert.der", certificate->der());
  openssl.write("cert.pem", certificate->pem());

  auto text = openssl.run({"x509", "-inform", "DER", "-in", "cert.der", "-noout", "-text"});
  ASSERT_EQ(text.exitCode, 0) << text.output;
  // The request sets no serial number, so the line with 0 also pins the default. The labels and
  // spacing are those of the openssl command.
  for (const char* line :
       {"Version: 3 (0x2)", "Serial Number: 0 (0x0)", "Signature Algorithm: sha256WithRSAEncryption",
        "Issuer: CN = Quarro", "Subject: CN = Quarro", "Public-Key: (2048 bit)"}) {
    EXPECT_NE(text.output.find(line), std::string::npos) << line << "\n" << text.output;
  }
  // Checks absence: the heading is printed only when a certificate has extensions.
  EXPECT_EQ(text.output.find("X509v3 extensions"), std::string::npos) << text.output;

  // Its own trust anchor: the signature over the to-be-signed part checks out.
  auto verified = openssl.run({"verify", "-CAfile", "cert.pem", "cert.pem"});
  EXPECT_EQ(verified.exitCode, 0) << verified.output;
  EXPECT_NE(verified.output.find("cert.pem: OK"), std::string::npos) << verified.output;

  // openssl's fingerprint is ours, written its way.
  auto fingerprint = openssl.run({"x509", "-in", "cert.pem", "-noout", "-fingerprint", "-sha256"});
  // The command prints a label, an equals sign and the digest; the part after the sign is kept.
  // Without a sign, npos + 1 wraps to 0, the whole output stays and the comparison fails.
  std::string theirs = fingerprint.output.substr(fingerprint.output.find('=') + 1);
  // Removes the colons between bytes and the line end, leaving bare digits to be lowered to our
  // form.
  std::erase_if(theirs, [](char c) { return c == ':' || c == '\n'; });
  std::transform(theirs.begin(), theirs.end(), theirs.begin(), [](char c) { return std::tolower(c); });
  EXPECT_EQ(theirs, certificate->sha256FingerprintHex());
  // 32 digest bytes at two digits each.
  EXPECT_EQ(theirs.size(), 64u);
}

// Looks for the raw DER pieces first and then reads the same fields through the accessors, so
// writing and parsing are checked separately.
TEST(Certificate, SelfSignedCertificateCarriesTheRequestedFields) {
  auto now = floor<seconds>(system_clock::now());
  auto certificate = makeSelfSignedCertificate(sharedKey(), identityRequest(now));
  ASSERT_TRUE(certificate);
  const Bytes& der = certificate->der();
  // The version is stored counting from zero, so version 3 appears as the integer 2.
  EXPECT_TRUE(contains(der, bytesOf({0xA0, 0x03, 0x02, 0x01, 0x02})));  // version 3
  EXPECT_TRUE(contains(der, bytesOf({0x02, 0x01, 0x00})));              // serial number 0
  EXPECT_TRUE(contains(der, bytesOf({0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01,
                                     0x0B, 0x05, 0x00})));  // sha256WithRSAEncryption, NULL
  // 0x0C is the UTF8String tag, which follows from MBSTRING_UTF8 and the name's lack of a size
  // limit on its type.
  EXPECT_TRUE(contains(der, withTag(0x0C, "Quarro")));      // a UTF8String common name

  EXPECT_EQ(certificate->version(), 3);
  EXPECT_EQ(certificate->subjectCommonName(), "Quarro");
  EXPECT_EQ(certificate->issuerCommonName(), "Quarro");
  // Exact equality holds only because `now` was cut to whole seconds above.
  EXPECT_EQ(certificate->notBefore(), now - seconds(86'400));
  EXPECT_EQ(certificate->notAfter(), now + seconds(630'720'000));
  EXPECT_EQ(certificate->publicKey(), sharedKey().publicKey());
  EXPECT_TRUE(certificate->isSignedBy(sharedKey().publicKey()));
  // The signature value is the PKCS #1 v1.5 signature: as long as the modulus, at the end of the DER.
  Bytes signature = certificate->signatureValue();
  // A 2048-bit modulus is 256 bytes.
  ASSERT_EQ(signature.size(), 256u);
  EXPECT_TRUE(std::equal(signature.begin(), signature.end(), der.end() - 256));
}

// The two dates lie on either side of the 2050 switch, so one certificate shows both encodings.
TEST(Certificate, TimesBefore2050AreUtcTimeAndLaterOnesGeneralizedTime) {
  // Builds a UTC time point from calendar parts, independent of the machine's time zone.
  auto at = [](int y, unsigned m, unsigned d, int hh, int mm, int ss) {
    return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss};
  };
  CertificateRequest request{.commonName = "Quarro",
                             .notBefore = at(2031, 5, 6, 7, 8, 9),
                             .notAfter = at(2051, 5, 1, 7, 8, 9),
                             .serialNumber = 7};
  auto certificate = makeSelfSignedCertificate(sharedKey(), request);
  ASSERT_TRUE(certificate);
  // UTCTime has a two-digit year, so 2031 is written as 31.
  EXPECT_TRUE(contains(certificate->der(), withTag(0x17, "310506070809Z")));
  // GeneralizedTime spells out all four digits of 2051.
  EXPECT_TRUE(contains(certificate->der(), withTag(0x18, "20510501070809Z")));
  EXPECT_EQ(certificate->notBefore(), request.notBefore);
  EXPECT_EQ(certificate->notAfter(), request.notAfter);
  // The serial number 7 as a one-byte integer, showing that a value other than the default gets
  // through.
  EXPECT_TRUE(contains(certificate->der(), bytesOf({0x02, 0x01, 0x07})));

  // One second before the start is the smallest step that must be refused.
  request.notAfter = request.notBefore - seconds(1);
  EXPECT_EQ(makeSelfSignedCertificate(sharedKey(), request).error().code, SecurityErrorCode::invalidInput);
}

TEST(Certificate, PemRoundTripKeepsTheDerBytes) {
  // The clock is not cut here: the test compares encoded certificates with each other, never with
  // this time.
  auto certificate = makeSelfSignedCertificate(sharedKey(), identityRequest(system_clock::now()));
  ASSERT_TRUE(certificate);
  std::string pem = certificate->pem();
  EXPECT_EQ(pem.rfind("-----BEGIN CERTIFICATE-----\n", 0), 0u);
  EXPECT_TRUE(pem.ends_with("-----END CERTIFICATE-----\n"));
  // Skips the BEGIN line.
  std::size_t start = pem.find('\n') + 1;
  // Walks the base64 lines and stops at the END line, whose dash cannot occur in standard base64.
  for (std::size_t end; (end = pem.find('\n', start)) != std::string::npos && pem[start] != '-';
       start = end + 1) {
    // The length leaves out the line break; a shorter last line is fine.
    EXPECT_LE(end - start, 64u);
  }
  auto again = Certificate::fromPem(pem);
  ASSERT_TRUE(again);
  // Reading the PEM must give back an equal certificate, not merely a valid one.
  EXPECT_EQ(*again, *certificate);
  EXPECT_EQ(Certificate::fromDer(certificate->der())->sha256Fingerprint(), certificate->sha256Fingerprint());
}

// The reverse direction: openssl writes, our parser reads. The common name contains a space, and
// the certificate has fields we do not write ourselves.
TEST(Certificate, ReadsCertificatesOpensslMakes) {
  OpenSslTool openssl;
  // -nodes leaves the new key unencrypted, so the command does not stop to ask for a passphrase.
  auto made = openssl.run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "key.pem", "-out",
                           "cert.pem", "-subj", "/CN=workspace host", "-days", "30"});
  ASSERT_EQ(made.exitCode, 0) << made.output;
  // The same certificate in DER gives the reference bytes for the PEM reader.
  ASSERT_EQ(openssl.run({"x509", "-in", "cert.pem", "-outform", "DER", "-out", "cert.der"}).exitCode, 0);

  auto fromPem = Certificate::fromPem(openssl.readText("cert.pem"));
  auto fromDer = Certificate::fromDer(openssl.readBytes("cert.der"));
  ASSERT_TRUE(fromPem && fromDer);
  // Byte for byte: the DER kept from PEM input must match openssl's own conversion.
  EXPECT_EQ(fromPem->der(), openssl.readBytes("cert.der"));
  EXPECT_EQ(fromPem->subjectCommonName(), "workspace host");
  EXPECT_EQ(fromPem->version(), 3);
  auto key = fromDer->publicKey();
  ASSERT_TRUE(key);
  EXPECT_EQ(key->bits(), 2048);
  // The certificate is self-signed, so the key it carries must verify it.
  EXPECT_TRUE(fromDer->isSignedBy(*key));
  // An unrelated key of the same type and size must fail, which shows that the signature is really
  // checked.
  EXPECT_FALSE(fromDer->isSignedBy(sharedKey().publicKey()));
  EXPECT_EQ(fromDer->signatureValue().size(), 256u);
  EXPECT_LT(fromDer->notBefore(), fromDer->notAfter());
}

// Each malformed input must give invalidCertificate, whether it fails in the PEM layer, in the DER
// layer or on leftover bytes.
TEST(Certificate, RefusesWhatIsNotOneCertificate) {
  OpenSslTool openssl;
  auto certificate = makeSelfSignedCertificate(sharedKey(), identityRequest(system_clock::now()));
  ASSERT_TRUE(certificate);
  // A complete certificate with one byte too many; a parser that stops at the end of the structure
  // would accept it.
  Bytes trailing = certificate->der();
  trailing.push_back(0);
  // One byte short, so the outer length promises more than is there.
  Bytes truncated(certificate->der().begin(), certificate->der().end() - 1);

  std::vector<std::pair<std::string, std::expected<Certificate, SecurityError>>> cases;
  cases.emplace_back("empty", Certificate::fromDer({}));
  cases.emplace_back("garbage", Certificate::fromDer(asBytes("0123456789")));
  cases.emplace_back("trailing byte", Certificate::fromDer(trailing));
  cases.emplace_back("truncated", Certificate::fromDer(truncated));
  cases.emplace_back("empty text", Certificate::fromPem(""));
  // Well-formed PEM, but under a private key's label.
  cases.emplace_back("a key", Certificate::fromPem(*sharedKey().pkcs1Pem()));
  // The right label around a body that is not base64.
  cases.emplace_back("bad base64",
                     Certificate::fromPem("-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n"));
  // The name is printed on failure to tell which case was accepted or gave another code.
  for (const auto& [name, result] : cases) {
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error().code, SecurityErrorCode::invalidCertificate) << name;
  }

  // A certificate of another key type reads, but gives no RSA key.
  ASSERT_EQ(openssl
                .run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                      "-keyout", "ec.pem", "-out", "ec-cert.pem", "-subj", "/CN=ec", "-days", "1"})
                .exitCode,
            0);
  auto ec = Certificate::fromPem(openssl.readText("ec-cert.pem"));
  ASSERT_TRUE(ec);
  // The failure comes only when the key is asked for, and with the certificate's error code, not
  // invalidKey.
  EXPECT_EQ(ec->publicKey().error().code, SecurityErrorCode::invalidCertificate);
}

}  // namespace
}  // namespace quarro::platform::security
