// RSA keys in PKCS #1 and PKCS #1 v1.5 SHA-256 signatures, checked against the openssl command both ways.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OpenSslTool.hpp"
#include "quarro/platform/security/RsaPrivateKey.hpp"
#include "quarro/platform/security/RsaPublicKey.hpp"

namespace quarro::platform::security {
namespace {

using testing::OpenSslTool;

// One generated key for the whole suite: making a 2048-bit key takes a noticeable moment.
const RsaPrivateKey& sharedKey() {
  static const RsaPrivateKey key = *RsaPrivateKey::generate();
  return key;
}

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

TEST(RsaKey, GeneratesA2048BitKeyThatRoundTripsThroughPkcs1DerAndPem) {
  const RsaPrivateKey& key = sharedKey();
  EXPECT_EQ(key.bits(), 2048);

  auto der = key.pkcs1Der();
  auto pem = key.pkcs1Pem();
  auto publicDer = key.publicKey().pkcs1Der();
  auto publicPem = key.publicKey().pkcs1Pem();
  ASSERT_TRUE(der && pem && publicDer && publicPem);
  EXPECT_TRUE(startsWith(*pem, "-----BEGIN RSA PRIVATE KEY-----\n"));
  EXPECT_TRUE(startsWith(*publicPem, "-----BEGIN RSA PUBLIC KEY-----\n"));

  auto fromDer = RsaPrivateKey::fromPkcs1Der(*der);
  auto fromPem = RsaPrivateKey::fromPkcs1Pem(*pem);
  auto publicFromDer = RsaPublicKey::fromPkcs1Der(*publicDer);
  auto publicFromPem = RsaPublicKey::fromPkcs1Pem(*publicPem);
  ASSERT_TRUE(fromDer && fromPem && publicFromDer && publicFromPem);
  EXPECT_EQ(fromDer->pkcs1Der(), der);
  EXPECT_EQ(fromPem->pkcs1Der(), der);
  EXPECT_EQ(*publicFromDer, key.publicKey());
  EXPECT_EQ(*publicFromPem, key.publicKey());

  // A key read back signs what the original verifies.
  auto signature = fromPem->sign(asBytes("round trip"));
  ASSERT_TRUE(signature);
  EXPECT_TRUE(publicFromDer->verify(asBytes("round trip"), *signature));
}

TEST(RsaKey, OpensslReadsTheKeysWeWrite) {
  OpenSslTool openssl;
  const RsaPrivateKey& key = sharedKey();
  openssl.write("key.pem", *key.pkcs1Pem());
  openssl.write("key.der", *key.pkcs1Der());
  openssl.write("public.pem", *key.publicKey().pkcs1Pem());
  openssl.write("public.der", *key.publicKey().pkcs1Der());

  auto check = openssl.run({"rsa", "-in", "key.pem", "-check", "-noout"});
  EXPECT_EQ(check.exitCode, 0) << check.output;
  EXPECT_NE(check.output.find("RSA key ok"), std::string::npos) << check.output;
  auto fromDer =
      openssl.run({"rsa", "-inform", "DER", "-in", "key.der", "-traditional", "-out", "again.pem"});
  EXPECT_EQ(fromDer.exitCode, 0) << fromDer.output;
  EXPECT_EQ(openssl.readText("again.pem"), *key.pkcs1Pem());

  // openssl derives the same PKCS #1 public key from the private one, and reads ours in both forms.
  auto derived = openssl.run({"rsa", "-in", "key.pem", "-RSAPublicKey_out", "-out", "derived.pem"});
  EXPECT_EQ(derived.exitCode, 0) << derived.output;
  EXPECT_EQ(openssl.readText("derived.pem"), *key.publicKey().pkcs1Pem());
  auto publicDer = openssl.run({"rsa", "-RSAPublicKey_in", "-inform", "DER", "-in", "public.der", "-noout"});
  EXPECT_EQ(publicDer.exitCode, 0) << publicDer.output;
}

TEST(RsaKey, ReadsTheKeysOpensslWrites) {
  OpenSslTool openssl;
  ASSERT_EQ(openssl.run({"genrsa", "-traditional", "-out", "key.pem", "2048"}).exitCode, 0);
  ASSERT_EQ(
      openssl.run({"rsa", "-in", "key.pem", "-traditional", "-outform", "DER", "-out", "key.der"}).exitCode,
      0);
  ASSERT_EQ(openssl.run({"rsa", "-in", "key.pem", "-RSAPublicKey_out", "-out", "public.pem"}).exitCode, 0);
  ASSERT_EQ(
      openssl.run({"rsa", "-in", "key.pem", "-RSAPublicKey_out", "-outform", "DER", "-out", "public.der"})
          .exitCode,
      0);

  auto fromPem = RsaPrivateKey::fromPkcs1Pem(openssl.readText("key.pem"));
  auto fromDer = RsaPrivateKey::fromPkcs1Der(openssl.readBytes("key.der"));
  auto publicPem = RsaPublicKey::fromPkcs1Pem(openssl.readText("public.pem"));
  auto publicDer = RsaPublicKey::fromPkcs1Der(openssl.readBytes("public.der"));
  ASSERT_TRUE(fromPem) << fromPem.error().message;
  ASSERT_TRUE(fromDer && publicPem && publicDer);
  EXPECT_EQ(fromPem->pkcs1Der(), openssl.readBytes("key.der"));
  EXPECT_EQ(fromDer->pkcs1Pem(), openssl.readText("key.pem"));
  EXPECT_EQ(*publicPem, fromPem->publicKey());
  EXPECT_EQ(*publicDer, fromPem->publicKey());
}

TEST(RsaKey, RefusesWhatIsNotAPkcs1RsaKey) {
  OpenSslTool openssl;
  ASSERT_EQ(
      openssl.run({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", "pkcs8.pem"})
          .exitCode,
      0);
  ASSERT_EQ(openssl.run({"ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", "ec.pem"}).exitCode,
            0);
  Bytes der = *sharedKey().pkcs1Der();
  Bytes truncated(der.begin(), der.end() - 10);
  Bytes trailing = der;
  trailing.push_back(0);
  std::string publicPem = *sharedKey().publicKey().pkcs1Pem();

  struct Case {
    std::string name;
    std::expected<RsaPrivateKey, SecurityError> result;
  };
  std::vector<Case> privateCases;
  privateCases.push_back({"empty", RsaPrivateKey::fromPkcs1Der({})});
  privateCases.push_back({"garbage", RsaPrivateKey::fromPkcs1Der(asBytes("not a key at all"))});
  privateCases.push_back({"truncated", RsaPrivateKey::fromPkcs1Der(truncated)});
  privateCases.push_back({"trailing byte", RsaPrivateKey::fromPkcs1Der(trailing)});
  privateCases.push_back({"PKCS #8 PEM", RsaPrivateKey::fromPkcs1Pem(openssl.readText("pkcs8.pem"))});
  privateCases.push_back({"EC key", RsaPrivateKey::fromPkcs1Pem(openssl.readText("ec.pem"))});
  privateCases.push_back({"public key", RsaPrivateKey::fromPkcs1Pem(publicPem)});
  for (const auto& c : privateCases) {
    ASSERT_FALSE(c.result) << c.name;
    EXPECT_EQ(c.result.error().code, SecurityErrorCode::invalidKey) << c.name;
    EXPECT_FALSE(c.result.error().message.empty()) << c.name;
  }

  auto publicFromPrivate = RsaPublicKey::fromPkcs1Der(der);
  auto publicGarbage =
      RsaPublicKey::fromPkcs1Pem("-----BEGIN RSA PUBLIC KEY-----\nAAAA\n-----END RSA PUBLIC KEY-----\n");
  EXPECT_FALSE(publicFromPrivate);
  EXPECT_FALSE(publicGarbage);
  EXPECT_EQ(RsaPrivateKey::generate(1024).error().code, SecurityErrorCode::invalidInput);
}

TEST(RsaKey, OpensslVerifiesOurSignaturesAndWeVerifyItsOwn) {
  OpenSslTool openssl;
  const RsaPrivateKey& key = sharedKey();
  const std::string message = "client secret and the rest of the exchange";
  auto signature = key.sign(asBytes(message));
  ASSERT_TRUE(signature);
  EXPECT_EQ(signature->size(), 256u);
  openssl.write("message", message);
  openssl.write("signature", *signature);
  openssl.write("public.pem", *key.publicKey().pkcs1Pem());
  openssl.write("key.pem", *key.pkcs1Pem());
  auto verified = openssl.run({"pkeyutl", "-verify", "-pubin", "-inkey", "public.pem", "-rawin", "-digest",
                               "sha256", "-in", "message", "-sigfile", "signature"});
  EXPECT_EQ(verified.exitCode, 0) << verified.output;
  EXPECT_NE(verified.output.find("Signature Verified Successfully"), std::string::npos) << verified.output;

  auto signedByOpenssl = openssl.run({"pkeyutl", "-sign", "-inkey", "key.pem", "-rawin", "-digest", "sha256",
                                      "-in", "message", "-out", "theirs"});
  ASSERT_EQ(signedByOpenssl.exitCode, 0) << signedByOpenssl.output;
  Bytes theirs = openssl.readBytes("theirs");
  EXPECT_TRUE(key.publicKey().verify(asBytes(message), theirs));
  // PKCS #1 v1.5 is deterministic: both sides make the same bytes.
  EXPECT_EQ(theirs, *signature);
}

TEST(RsaKey, VerifyRejectsAnyChange) {
  const RsaPrivateKey& key = sharedKey();
  auto other = RsaPrivateKey::generate();
  ASSERT_TRUE(other);
  Bytes message(16, 0x5a);
  Bytes signature = *key.sign(message);
  Bytes changedMessage = message;
  changedMessage[3] ^= 1;
  Bytes changedSignature = signature;
  changedSignature[100] ^= 1;
  Bytes shortSignature(signature.begin(), signature.end() - 1);

  EXPECT_TRUE(key.publicKey().verify(message, signature));
  EXPECT_FALSE(key.publicKey().verify(changedMessage, signature));
  EXPECT_FALSE(key.publicKey().verify(message, changedSignature));
  EXPECT_FALSE(key.publicKey().verify(message, shortSignature));
  EXPECT_FALSE(key.publicKey().verify(message, {}));
  EXPECT_FALSE(other->publicKey().verify(message, signature));
  EXPECT_FALSE(other->publicKey() == key.publicKey());
}

}  // namespace
}  // namespace quarro::platform::security
