// The client identity: the certificate as the openssl tool reads it, what a second start reuses, keychains
// that lose or refuse items, and the DER, PEM, hexadecimal and AES helpers pairing relies on.
#include <gtest/gtest.h>

#include <fstream>

#include "quarro/platform/keychain/MemoryKeychain.hpp"
#include "quarro/platform/process/Run.hpp"
#include "quarro/platform/security/Certificate.hpp"

#include "quarro/testing/TempDir.hpp"
#include "streaming/host/ASN1Reader.hpp"
#include "streaming/host/HostCrypto.hpp"
#include "streaming/host/HostIdentity.hpp"

namespace quarro::app {
namespace {

using namespace std::chrono_literals;
using platform::keychain::KeychainError;
using platform::keychain::KeychainStatus;
using platform::keychain::MemoryKeychain;
using Bytes = HostIdentity::Bytes;

// Checks HostIdentity against readers that do not share its code: the openssl command line, the
// platform certificate parser, and keychain items read or removed directly. Tests of a later start
// call makeIdentity again on the same keychain, often with a later clock, so that a rebuilt
// certificate would show itself by its dates. OpenSsl writes bytes into its temporary directory
// and hands the path to the tool, so the object has to outlive the runs that use its files. The
// tests of the DER, PEM, hexadecimal and AES helpers work mostly on short byte sequences with
// lengths that can be counted by hand.
struct OpenSsl {
  quarro::testing::TempDir dir{"quarro-host-identity"};
  std::string file(const std::string& name, const Bytes& bytes) const {
    const auto path = dir.path() / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path.string();
  }
  std::string file(const std::string& name, const std::string& text) const {
    return file(name, Bytes(text.begin(), text.end()));
  }
  // Exit status and everything the tool printed.
  std::pair<int, std::string> run(std::vector<std::string> arguments) const {
    // When run() gives no result the status is -1 and the text is the process error; a tool that
    // ran and failed gives 1. Both output streams are joined, so a failed expectation can print
    // what the tool said on either.
    auto ran = platform::process::run({.program = "openssl", .arguments = std::move(arguments)});
    if (!ran) return {-1, ran.error().message};
    return {ran->status.success() ? 0 : 1, ran->standardOutput + ran->standardError};
  }
};

// A failed make() is recorded as a test failure but does not stop the test, because EXPECT only
// notes it. The null that comes back has to be caught by the caller before it uses the identity.
std::shared_ptr<const HostIdentity> makeIdentity(
    platform::keychain::KeychainStore& keychain,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now()) {
  auto made = HostIdentity::make(keychain, now);
  EXPECT_TRUE(made.has_value());
  return made ? *made : nullptr;
}

TEST(HostIdentity, CertificateReadsAsVersion3SelfSignedQuarroWithSha256AndRsa) {
  MemoryKeychain keychain;
  const auto now = std::chrono::system_clock::now();
  auto identity = makeIdentity(keychain, now);
  ASSERT_TRUE(identity);
  OpenSsl tool;
  const auto der = tool.file("client.der", identity->certDER());
  // The verify command reads its CA file as PEM, so the same certificate is written a second time
  // in that form.
  const auto pem = tool.file("client.pem", HostIdentity::pem(identity->certDER(), "CERTIFICATE"));

  auto [status, text] = tool.run({"x509", "-inform", "DER", "-in", der, "-noout", "-text"});
  ASSERT_EQ(status, 0) << text;
  // X.509 counts versions from zero, which is why version 3 prints the encoded value 2 beside it.
  // The texts are looked up one by one, so their order is not tested.
  for (const char* expected :
       {"Version: 3 (0x2)", "Serial Number: 0 (0x0)", "Issuer: CN = Quarro", "Subject: CN = Quarro",
        "Signature Algorithm: sha256WithRSAEncryption", "Public-Key: (2048 bit)"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  // Version 3 allows extensions without requiring them, and this certificate carries none.
  EXPECT_EQ(text.find("X509v3 extensions"), std::string::npos) << text;

  // The one file is both trust anchor and certificate to check. The tool judges the validity
  // period by the current time, so this needs an identity made with the real clock.
  auto [verified, verifyText] = tool.run({"verify", "-CAfile", pem, pem});
  EXPECT_EQ(verified, 0) << verifyText;
  EXPECT_NE(verifyText.find(": OK"), std::string::npos) << verifyText;

  auto certificate = platform::security::Certificate::fromDer(identity->certDER());
  ASSERT_TRUE(certificate);
  // Certificate times hold whole seconds, so the clock reading is floored before it is compared.
  // The period starts one day (86,400 s) early and ends 7,300 days of 86,400 s later than now,
  // about five days short of twenty calendar years.
  const auto seconds = [](auto t) { return std::chrono::floor<std::chrono::seconds>(t); };
  EXPECT_EQ(certificate->notBefore(), seconds(now) - 86'400s);
  EXPECT_EQ(certificate->notAfter(), seconds(now) + 630'720'000s);
  EXPECT_EQ(*certificate->publicKey(), identity->publicKey());
}

TEST(HostIdentity, ANotAfterPast2049StillReadsAsThatYear) {
  // Made on 6 May 2031: twenty years on is 2051, which a two-digit year would place in 1951.
  MemoryKeychain keychain;
  // X.509 writes years up to 2049 with two digits and later ones with four. Here the start is 5
  // May 2031 and the end, 7,300 days after 6 May 2031, is 1 May 2051, so one certificate has a
  // date on each side of that switch. The time has no fraction of a second, so nothing is floored
  // below.
  const auto made = std::chrono::sys_days{std::chrono::year{2031} / 5 / 6} + 7h + 8min + 9s;
  auto identity = makeIdentity(keychain, made);
  ASSERT_TRUE(identity);
  auto certificate = platform::security::Certificate::fromDer(identity->certDER());
  ASSERT_TRUE(certificate);
  EXPECT_EQ(certificate->notBefore(), made - 86'400s);
  EXPECT_EQ(certificate->notAfter(), made + 630'720'000s);
  EXPECT_LT(certificate->notBefore(), certificate->notAfter());
}

TEST(HostIdentity, ASecondStartBuildsNothingNew) {
  auto keychain = std::make_shared<MemoryKeychain>();
  auto first = makeIdentity(*keychain);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->isPersisted());
  EXPECT_TRUE(first->identity().has_value());
  // The clock is a day ahead, so a certificate built now would carry other dates. Equal DER below
  // therefore means the stored one was reused.
  auto second = makeIdentity(*keychain, std::chrono::system_clock::now() + 24h);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->isPersisted());
  EXPECT_EQ(second->certDER(), first->certDER());
  EXPECT_EQ(second->publicKey(), first->publicKey());
  EXPECT_EQ(*keychain->read(HostIdentity::certificateService, HostIdentity::certificateAccount),
            first->certDER());
}

TEST(HostIdentity, AKeyWithoutItsCertificateGetsOneThatTheNextStartLoads) {
  MemoryKeychain keychain;
  auto first = makeIdentity(keychain);
  ASSERT_TRUE(first);
  // The key item stays behind, so the next start has to keep that key and build a new certificate
  // around it.
  ASSERT_TRUE(keychain.remove(HostIdentity::certificateService, HostIdentity::certificateAccount));
  auto rebuilt = makeIdentity(keychain, std::chrono::system_clock::now() + 1h);
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(rebuilt->publicKey(), first->publicKey());
  // The clock moved an hour, which shifts both validity dates, so the new certificate differs
  // although its key is the same.
  EXPECT_NE(rebuilt->certDER(), first->certDER());
  EXPECT_TRUE(rebuilt->isPersisted());
  // One hour further on: if the rebuilt certificate had not been stored, this start would build
  // yet another, with different dates.
  auto third = makeIdentity(keychain, std::chrono::system_clock::now() + 2h);
  EXPECT_EQ(third->certDER(), rebuilt->certDER());
}

TEST(HostIdentity, AStoredCertificateOfAnotherKeyIsReplaced) {
  MemoryKeychain keychain;
  auto first = makeIdentity(keychain);
  ASSERT_TRUE(first);
  // What remains is a certificate for a key that is gone. The next start makes a new key and must
  // not pair it with the stored certificate merely because one is present.
  ASSERT_TRUE(keychain.remove(HostIdentity::keyService, HostIdentity::keyAccount));
  auto second = makeIdentity(keychain);
  ASSERT_TRUE(second);
  EXPECT_NE(second->publicKey(), first->publicKey());
  auto certificate = platform::security::Certificate::fromDer(second->certDER());
  ASSERT_TRUE(certificate);
  EXPECT_EQ(*certificate->publicKey(), second->publicKey());
  // The old item has to be overwritten as well, or the following start would meet the same
  // mismatch.
  EXPECT_EQ(*keychain.read(HostIdentity::certificateService, HostIdentity::certificateAccount),
            second->certDER());
}

// Keeps nothing: every addition fails.
class RefusingKeychain final : public platform::keychain::KeychainStore {
 public:
  std::expected<void, KeychainError> add(std::string_view, std::string_view, const Bytes&) override {
    return std::unexpected(KeychainError{KeychainStatus::notAvailable, "refused"});
  }
  std::expected<void, KeychainError> update(std::string_view, std::string_view, const Bytes&) override {
    return std::unexpected(KeychainError{KeychainStatus::notAvailable, "refused"});
  }
  // Reading says "not found" rather than "not available", so to its caller this looks like an
  // empty keychain. The refusal shows only when something is written.
  std::expected<Bytes, KeychainError> read(std::string_view, std::string_view) override {
    return std::unexpected(KeychainError{KeychainStatus::itemNotFound, "none"});
  }
  std::expected<void, KeychainError> remove(std::string_view, std::string_view) override {
    return std::unexpected(KeychainError{KeychainStatus::itemNotFound, "none"});
  }
  std::string backendName() const override { return "refusing"; }
};

TEST(HostIdentity, AKeychainThatKeepsNothingLeavesAnInMemoryIdentityOfferedToNoPeer) {
  RefusingKeychain keychain;
  auto identity = makeIdentity(keychain);
  ASSERT_TRUE(identity);
  // Failing to store does not make make() fail. The result works in memory, but it reports itself
  // as not persisted and identity() stays empty.
  EXPECT_FALSE(identity->isPersisted());
  EXPECT_FALSE(identity->identity().has_value());
  auto signature = identity->sign(platform::security::asBytes("secret"));
  ASSERT_TRUE(signature);
  // An RSA signature is as long as the modulus: 2048 bits are 256 bytes.
  EXPECT_EQ(signature->size(), 256u);
  EXPECT_TRUE(identity->publicKey().verify(platform::security::asBytes("secret"), *signature));
}

TEST(HostIdentity, PemLinesAreSixtyFourCharacters) {
  struct Case {
    std::size_t bytes;
    std::vector<std::size_t> lines;
  };
  // Base64 turns every three bytes, the last group padded, into four characters. 48 bytes give 64
  // characters, one full line; 49 give 68, so 64 and 4; 1000 give 334 groups or 1336 characters,
  // which is twenty full lines and the 56 added below.
  for (const Case& c :
       {Case{0, {}}, Case{48, {64}}, Case{49, {64, 4}}, Case{1000, std::vector<std::size_t>(20, 64)}}) {
    auto lines = c.lines;
    if (c.bytes == 1000) lines.push_back(56);
    const std::string text = HostIdentity::pem(Bytes(c.bytes, 0xA5), "CERTIFICATE");
    std::vector<std::string> split;
    // Each turn needs a line feed and continues just behind it, so text without a final line feed
    // fails here instead of passing as a shorter last line.
    for (std::size_t at = 0; at < text.size();) {
      const auto end = text.find('\n', at);
      ASSERT_NE(end, std::string::npos) << "every line ends with a line feed";
      split.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    // The two extra lines are the BEGIN and END markers.
    ASSERT_EQ(split.size(), lines.size() + 2) << c.bytes;
    EXPECT_EQ(split.front(), "-----BEGIN CERTIFICATE-----");
    EXPECT_EQ(split.back(), "-----END CERTIFICATE-----");
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(split[i + 1].size(), lines[i]) << c.bytes;
    // Empty content is left out of the round trip, so this test does not fix what certificateDER()
    // gives for it.
    if (c.bytes > 0) {
      EXPECT_EQ(HostIdentity::certificateDER(text), Bytes(c.bytes, 0xA5));
    }
  }
}

TEST(HostIdentity, CertificateSignatureIsTakenFromTheDer) {
  MemoryKeychain keychain;
  auto identity = makeIdentity(keychain);
  ASSERT_TRUE(identity);
  auto certificate = platform::security::Certificate::fromDer(identity->certDER());
  ASSERT_TRUE(certificate);
  EXPECT_EQ(HostIdentity::extractCertSignature(identity->certDER()), certificate->signatureValue());

  // SEQUENCE { SEQUENCE {}, SEQUENCE {}, BIT STRING } with the unused-bits byte given.
  const auto shaped = [](std::uint8_t unusedBits, std::uint8_t outerTag) {
    // The outer length 0x09 covers two empty sequences of two bytes each and a BIT STRING of five:
    // tag, length and three content bytes. Those three are the unused-bits byte and the two
    // signature bytes, so only 0xAB and 0xCD may come back.
    return Bytes{outerTag, 0x09, 0x30, 0x00, 0x30, 0x00, 0x03, 0x03, unusedBits, 0xAB, 0xCD};
  };
  EXPECT_EQ(HostIdentity::extractCertSignature(shaped(0, 0x30)), (Bytes{0xAB, 0xCD}));
  // A signature is made of whole bytes, so a count of one unused bit is refused.
  EXPECT_FALSE(HostIdentity::extractCertSignature(shaped(1, 0x30)));
  // 0x31 is the tag of a SET; the contents are unchanged, so the outer tag alone causes the
  // refusal.
  EXPECT_FALSE(HostIdentity::extractCertSignature(shaped(0, 0x31)));
  // All lengths are right here, but the third element is absent.
  EXPECT_FALSE(HostIdentity::extractCertSignature(Bytes{0x30, 0x04, 0x30, 0x00, 0x30, 0x00}));
  EXPECT_FALSE(HostIdentity::extractCertSignature(Bytes{}));
}

TEST(ASN1Reader, ReadsDefiniteLengthsWithinTheBuffer) {
  struct Case {
    Bytes input;
    std::optional<std::size_t> contentSize;
  };
  // 0x82 announces two length bytes, and 0x01 0x00 is 256, after a header of four bytes. 0x81 0x80
  // is 128, the smallest length that the one-byte short form cannot hold, after a header of three.
  Bytes long256 = {0x04, 0x82, 0x01, 0x00};
  long256.resize(4 + 256);
  Bytes long128 = {0x04, 0x81, 0x80};
  long128.resize(3 + 128);
  // The row with 0x89 has all nine length bytes it announces, but the length they spell is too
  // large for a 64-bit size. The last row is a tag with no length at all.
  const std::vector<Case> cases = {
      {{0x02, 0x01, 0x05}, 1},
      {long128, 128},
      {long256, 256},
      {{0x30, 0x80, 0x00, 0x00}, std::nullopt},  // indefinite length
      {{0x04, 0x05, 0x01}, std::nullopt},        // runs past the end
      {{0x04, 0x82, 0x01}, std::nullopt},        // length bytes cut short
      {{0x04, 0x89, 1, 2, 3, 4, 5, 6, 7, 8, 9}, std::nullopt},
      {{0x04}, std::nullopt},
  };
  for (const auto& c : cases) {
    ASN1Reader reader{c.input};
    auto element = reader.readTLV();
    ASSERT_EQ(element.has_value(), c.contentSize.has_value()) << c.input.size();
    if (element) {
      EXPECT_EQ(element->content.size(), *c.contentSize);
      // The position counts tag and length bytes too: the 256-byte element leaves it at 260. Each
      // readable row holds a single element, so that is the end of the input.
      EXPECT_EQ(reader.position, c.input.size());
    }
  }
}

TEST(HostCrypto, HexAndAesFollowTheirRules) {
  EXPECT_EQ(HostCrypto::hexDecode(""), Bytes{});
  EXPECT_FALSE(HostCrypto::hexDecode("abc"));
  EXPECT_FALSE(HostCrypto::hexDecode("0g"));
  // Decoding takes both letter cases while encoding writes lower case, so decoding and encoding
  // again can change the text but not the bytes.
  EXPECT_EQ(HostCrypto::hexDecode("0A0b"), (Bytes{0x0A, 0x0B}));
  EXPECT_EQ(HostCrypto::hexEncode(Bytes{0x0A, 0xFF}), "0aff");

  const Bytes key(16, 7);
  const Bytes block(32, 0x42);
  auto sealed = HostCrypto::cryptECB(block, key, HostCrypto::Operation::encrypt);
  ASSERT_TRUE(sealed);
  // Two blocks of 16 bytes stay 32 bytes: no padding block is added, so callers have to bring
  // whole blocks.
  EXPECT_EQ(sealed->size(), 32u);
  EXPECT_EQ(HostCrypto::cryptECB(*sealed, key, HostCrypto::Operation::decrypt), block);
  // Fifteen bytes are neither a whole block nor an AES key. Both calls give nothing instead of
  // padding or cutting the input.
  EXPECT_FALSE(HostCrypto::cryptECB(Bytes(15, 0), key, HostCrypto::Operation::decrypt));
  EXPECT_FALSE(HostCrypto::cryptECB(block, Bytes(15, 7), HostCrypto::Operation::encrypt));
}

}  // namespace
}  // namespace quarro::app
