// SHA-256, AES-128-ECB, hexadecimal and the random sources.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "OpenSslTool.hpp"
#include "quarro/platform/foundation/Base64.hpp"
#include "quarro/platform/foundation/Hex.hpp"
#include "quarro/platform/security/AesEcb.hpp"
#include "quarro/platform/security/RandomSource.hpp"
#include "quarro/platform/security/ScriptedRandomSource.hpp"
#include "quarro/platform/security/Sha256.hpp"

namespace quarro::platform::security {
namespace {

using foundation::base64Decode;
using foundation::base64Encode;
using foundation::hexDecode;
using foundation::hexEncode;

// Shorthand for the URL alphabet, which also drops the padding.
std::string base64UrlEncode(ByteView bytes) {
  return base64Encode(bytes, foundation::Base64Style::url);
}

// Dereferences without a check, so it is only for constants known to be valid hex.
Bytes hex(std::string_view text) {
  return *hexDecode(text);
}

// Decoding is all or nothing: an odd number of digits, a character outside the digits or a leading
// space gives no value, while empty text gives empty bytes.
TEST(Hex, EncodesLowerCaseAndDecodesEitherCaseStrictly) {
  EXPECT_EQ(hexEncode(Bytes{0x00, 0x0a, 0xff, 0x5c}), "000aff5c");
  EXPECT_EQ(hexEncode({}), "");
  struct Case {
    std::string text;
    std::optional<Bytes> bytes;
  };
  for (const auto& c : std::vector<Case>{{"", Bytes{}},
                                         {"0A0b", Bytes{0x0a, 0x0b}},
                                         {"abc", std::nullopt},
                                         {"0g", std::nullopt},
                                         {" 0a", std::nullopt},
                                         {"ff00", Bytes{0xff, 0x00}}}) {
    EXPECT_EQ(hexDecode(c.text), c.bytes) << c.text;
  }
}

// The vectors cover each padding length: one, two and three input bytes leave two, one and no
// padding signs.
TEST(Base64, MatchesTheStandardVectorsInBothAlphabets) {
  struct Case {
    std::string plain, standard, url;
  };
  for (const auto& c : std::vector<Case>{{"", "", ""},
                                         {"f", "Zg==", "Zg"},
                                         {"fo", "Zm8=", "Zm8"},
                                         {"foo", "Zm9v", "Zm9v"},
                                         {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
                                         {"\xfb\xff\xbf", "+/+/", "-_-_"}}) {
    EXPECT_EQ(base64Encode(asBytes(c.plain)), c.standard) << c.plain;
    EXPECT_EQ(base64UrlEncode(asBytes(c.plain)), c.url) << c.plain;
    // Only the standard form is decoded here; the default decoder refuses the URL alphabet, as the
    // bad inputs below show.
    auto decoded = base64Decode(c.standard);
    ASSERT_TRUE(decoded) << c.standard;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.plain);
  }
  // 64 random bytes give a PKCE verifier of 86 characters; a SHA-256 digest a challenge of 43.
  EXPECT_EQ(base64UrlEncode(Bytes(64, 0xfe)).size(), 86u);
  // 32 bytes are ten groups of three and two left over: 40 characters plus 3, without padding.
  EXPECT_EQ(base64UrlEncode(sha256(asBytes("verifier"))).size(), 43u);
  // In turn: short padding, a line break, a space, the URL alphabet, a lone data character and
  // padding in front.
  for (const char* bad : {"Zg=", "Zm9v\n", "Zm 9", "-_-_", "Z===", "=Zg="})
    EXPECT_EQ(base64Decode(bad), std::nullopt) << bad;
}

// The empty message is included because it has a defined digest and is not an error.
TEST(Sha256, MatchesTheStandardVectors) {
  EXPECT_EQ(hexEncode(sha256(asBytes(""))),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hexEncode(sha256(asBytes("abc"))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(AesEcb, EncryptsEachBlockOnItsOwnAsTheStandardSays) {
  Bytes key = hex("000102030405060708090a0b0c0d0e0f");
  Bytes block = hex("00112233445566778899aabbccddeeff");
  Bytes expected = hex("69c4e0d86a7b0430d8cdb78070b4c55a");  // the AES-128 example of FIPS-197
  // The same block twice: ECB does not chain, so both halves must encrypt to the same bytes.
  Bytes twoBlocks = block;
  twoBlocks.insert(twoBlocks.end(), block.begin(), block.end());

  auto encrypted = aes128EcbEncrypt(twoBlocks, key);
  ASSERT_TRUE(encrypted);
  // 32 bytes in and 32 out: no padding block is added.
  ASSERT_EQ(encrypted->size(), 32u);
  EXPECT_EQ(Bytes(encrypted->begin(), encrypted->begin() + 16), expected);
  EXPECT_EQ(Bytes(encrypted->begin() + 16, encrypted->end()), expected);
  EXPECT_EQ(aes128EcbDecrypt(*encrypted, key), twoBlocks);
  // With no padding, empty input gives empty output.
  EXPECT_EQ(aes128EcbEncrypt({}, key), Bytes{});
}

TEST(AesEcb, AgreesWithOpenssl) {
  testing::OpenSslTool openssl;
  Bytes key = hex("2b7e151628aed2a6abf7158809cf4f3c");
  Bytes plain(48);
  // Multiples of seven, cut to a byte: index 37 gives 259, stored as 3. The three blocks therefore
  // differ.
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 7);
  openssl.write("plain", plain);
  auto ran =
      openssl.run({"enc", "-aes-128-ecb", "-nopad", "-K", hexEncode(key), "-in", "plain", "-out", "cipher"});
  ASSERT_EQ(ran.exitCode, 0) << ran.output;
  EXPECT_EQ(aes128EcbEncrypt(plain, key), openssl.readBytes("cipher"));
}

// The first two pairs have a wrong key length, the last two a partial block. 32 bytes would suit
// AES-256, but this function takes only 16.
TEST(AesEcb, RefusesWrongKeysAndPartialBlocks) {
  Bytes key(16, 1);
  for (const auto& [input, k] : std::vector<std::pair<Bytes, Bytes>>{
           {Bytes(16), Bytes(15)}, {Bytes(16), Bytes(32)}, {Bytes(17), key}, {Bytes(15), key}}) {
    auto encrypted = aes128EcbEncrypt(input, k);
    auto decrypted = aes128EcbDecrypt(input, k);
    ASSERT_FALSE(encrypted);
    ASSERT_FALSE(decrypted);
    EXPECT_EQ(encrypted.error().code, SecurityErrorCode::invalidInput);
  }
}

TEST(RandomSource, SystemSourceGivesFreshBytes) {
  auto first = systemRandom().bytes(32);
  auto second = systemRandom().bytes(32);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->size(), 32u);
  // Two equal draws of 32 bytes are too unlikely to make this test flaky.
  EXPECT_NE(*first, *second);
  // Checks the range only; the next test covers the rejection with known bytes.
  for (int i = 0; i < 200; ++i) EXPECT_LT(*systemRandom().uniform(10'000), 10'000u);
  EXPECT_EQ(systemRandom().uniform(0).error().code, SecurityErrorCode::invalidInput);
}

// The limit for 10,000 is 4,294,960,000. The first draw, 4,294,967,295, is above it and is
// dropped; the second is 7 and is returned.
TEST(RandomSource, UniformDrawsAgainInsteadOfFavouringLowValues) {
  // 0xffffffff lies in the incomplete last stretch of 10,000 values, so it is thrown away.
  ScriptedRandomSource source(Bytes{0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x07, 0x00, 0x01, 0x86, 0xa0});
  EXPECT_EQ(source.uniform(10'000), 7u);
  // Two draws of four bytes: the rejected one is used up too.
  EXPECT_EQ(source.consumed(), 8u);
  EXPECT_EQ(source.uniform(10'000), 0u);  // 100,000 is a whole multiple
  // The 12 scripted bytes are spent, so even one more must fail instead of starting over.
  auto exhausted = source.bytes(1);
  ASSERT_FALSE(exhausted);
  EXPECT_EQ(exhausted.error().code, SecurityErrorCode::randomSource);
}

}  // namespace
}  // namespace quarro::platform::security
