// Stream ciphers, nonces, digests, signatures, the encrypted RTSP framing and the nonce sequences.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <optional>
#include <vector>

#include "quarro/client/bytes/Hex.hpp"
#include "quarro/client/crypto/Aes.hpp"
#include "quarro/client/crypto/AesContext.hpp"
#include "quarro/client/crypto/Digest.hpp"
#include "quarro/client/crypto/EncryptedRtspFrame.hpp"
#include "quarro/client/crypto/Nonce.hpp"
#include "quarro/client/crypto/NonceSequence.hpp"
#include "quarro/client/crypto/Rsa.hpp"

namespace {

using quarro::client::Bytes;
using quarro::client::bytes::fromHex;
using quarro::client::bytes::toHex;
namespace crypto = quarro::client::crypto;

// Checks the crypto helpers from the bottom up: nonce layouts and ciphers against fixed answers,
// then the pieces built on them. AesContext is compared with the one-shot functions, and RTSP
// frames are opened or assembled by hand from the same GCM and nonce helpers. Failure looks
// different by layer: the one-shot decryptors return an empty vector, AesContext an empty
// optional, and unwrapRtspReply an error with a kind and a message. Nonce sequences keep their
// count per key, so that test draws random keys, while most others share the fixed key returned
// here.
Bytes key16() {
  return fromHex("000102030405060708090a0b0c0d0e0f");
}

TEST(CryptoNonce, GcmIvLayout) {
  // Twelve bytes: the number in little-endian order, six zero bytes, then the two characters, here
  // 0x43 for 'C' and 0x52 for 'R'.
  EXPECT_EQ(toHex(crypto::buildGcmIv(1, 'C', 'R')), "010000000000000000004352");
  EXPECT_EQ(toHex(crypto::buildGcmIv(0x04030201, 'H', 'C')), "010203040000000000004843");
}

TEST(CryptoNonce, CbcAudioIvWrapsAndIsBigEndian) {
  // The sum is taken modulo 2^32, so 0xFFFFFFFF + 2 becomes 1. It fills the first four of sixteen
  // bytes, most significant first, and the rest are zero.
  EXPECT_EQ(toHex(crypto::buildCbcAudioIv(0xFFFFFFFF, 2)), "00000001000000000000000000000000");
  EXPECT_EQ(toHex(crypto::buildCbcAudioIv(0x01020300, 4)), "01020304000000000000000000000000");
}

TEST(CryptoGcm, KnownAnswerEmptyPlaintext) {
  // AES-128-GCM with an all-zero key and nonce: the well-known tag of the empty message.
  const auto sealed = crypto::aesGcmEncrypt({}, Bytes(16, 0), Bytes(12, 0));
  ASSERT_TRUE(sealed.ok);
  EXPECT_TRUE(sealed.ciphertext.empty());
  EXPECT_EQ(toHex(sealed.tag), "58e2fccefa7e3061367f1d57a4e7455a");
}

TEST(CryptoGcm, KnownAnswerOneBlock) {
  const auto sealed = crypto::aesGcmEncrypt(Bytes(16, 0), Bytes(16, 0), Bytes(12, 0));
  ASSERT_TRUE(sealed.ok);
  // The empty message above pins down the tag alone; a full block covers the ciphertext as well.
  EXPECT_EQ(toHex(sealed.ciphertext), "0388dace60b6a392f328c2b971b2fe78");
  EXPECT_EQ(toHex(sealed.tag), "ab6e47d42cec13bdf53a67b21257bddf");
}

TEST(CryptoGcm, RoundTripAndTamperAndSizes) {
  const Bytes plain = {'h', 'e', 'l', 'l', 'o'};
  const Bytes iv = crypto::buildGcmIv(7, 'C', 'C');
  const auto sealed = crypto::aesGcmEncrypt(plain, key16(), iv);
  ASSERT_TRUE(sealed.ok);
  // GCM adds no padding, so the lengths match; the tag is returned separately.
  EXPECT_EQ(sealed.ciphertext.size(), plain.size());
  EXPECT_EQ(crypto::aesGcmDecrypt(sealed.ciphertext, sealed.tag, key16(), iv), plain);

  // Altering the tag, the ciphertext or the nonce (8 in place of 7) must each give an empty
  // result, with no partial plaintext.
  Bytes badTag = sealed.tag;
  badTag[15] ^= 1;
  EXPECT_TRUE(crypto::aesGcmDecrypt(sealed.ciphertext, badTag, key16(), iv).empty());
  Bytes badCipher = sealed.ciphertext;
  badCipher[0] ^= 1;
  EXPECT_TRUE(crypto::aesGcmDecrypt(badCipher, sealed.tag, key16(), iv).empty());
  EXPECT_TRUE(
      crypto::aesGcmDecrypt(sealed.ciphertext, sealed.tag, key16(), crypto::buildGcmIv(8, 'C', 'C')).empty());

  // Keys must be 16 bytes and nonces 12. A refused encryption reports ok as false and leaves the
  // tag empty.
  EXPECT_FALSE(crypto::aesGcmEncrypt(plain, Bytes(15, 1), iv).ok);
  EXPECT_FALSE(crypto::aesGcmEncrypt(plain, key16(), Bytes(16, 0)).ok);
  EXPECT_TRUE(crypto::aesGcmEncrypt(plain, Bytes(15, 1), iv).tag.empty());
  EXPECT_TRUE(crypto::aesGcmDecrypt(sealed.ciphertext, Bytes(15, 0), key16(), iv).empty());
}

TEST(CryptoCbc, RoundTripPaddingAndBadInput) {
  const Bytes iv = crypto::buildCbcAudioIv(5, 9);
  for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 100u}) {
    const Bytes plain(n, 0x5a);
    const Bytes cipher = crypto::aes128CbcEncrypt(plain, key16(), iv);
    // Padding adds 1 to 16 bytes, so a full block gains another: 15 bytes become 16, but 16 become
    // 32. For n = 0 this check matters most, since the empty plaintext compared below looks the
    // same as a failed decryption.
    ASSERT_EQ(cipher.size(), (n / 16 + 1) * 16) << n;
    EXPECT_EQ(crypto::aes128CbcDecrypt(cipher, key16(), iv), plain) << n;
  }
  const Bytes cipher = crypto::aes128CbcEncrypt(Bytes(20, 1), key16(), iv);
  // Twenty bytes encrypt to 32; cutting one off leaves 31, which is not a whole number of blocks.
  EXPECT_TRUE(crypto::aes128CbcDecrypt(Bytes(cipher.begin(), cipher.end() - 1), key16(), iv).empty());
  EXPECT_TRUE(crypto::aes128CbcDecrypt({}, key16(), iv).empty());
  EXPECT_TRUE(crypto::aes128CbcDecrypt(cipher, key16(), Bytes(12, 0)).empty());
  // A wrong key almost always leaves bad padding behind.
  EXPECT_TRUE(crypto::aes128CbcDecrypt(cipher, fromHex("ffffffffffffffffffffffffffffffff"), iv).empty());
}

TEST(CryptoEcb, KnownAnswerAndRejectedSizes) {
  // FIPS-197 appendix C.1.
  const Bytes plain = fromHex("00112233445566778899aabbccddeeff");
  const Bytes cipher = crypto::aesEcbEncrypt(plain, key16());
  EXPECT_EQ(toHex(cipher), "69c4e0d86a7b0430d8cdb78070b4c55a");
  EXPECT_EQ(crypto::aesEcbDecrypt(cipher, key16()), plain);
  // ECB is used here without padding: one block in gives one block out, and a partial block is
  // refused. So are a 32-byte key and empty input.
  EXPECT_TRUE(crypto::aesEcbEncrypt(Bytes(15, 0), key16()).empty());
  EXPECT_TRUE(crypto::aesEcbEncrypt(Bytes(16, 0), Bytes(32, 0)).empty());
  EXPECT_TRUE(crypto::aesEcbDecrypt({}, key16()).empty());
}

// One context carried through a stream of packets that switches mode, key and iv and meets broken packets
// on the way: every step must match a fresh one-shot decryption.
TEST(CryptoAesContext, ReusedContextMatchesOneShotDecryption) {
  struct Step {
    bool gcm;
    Bytes key;
    // Goes into the nonce as the sequence number for GCM, or as the first summand of the CBC iv.
    std::uint32_t ivWord;
    std::size_t length;
    bool corrupt;  // a flipped ciphertext bit: a bad tag, or a zero pad byte (length 47 pads with one 0x01)
  };
  const Bytes otherKey = fromHex("ffeeddccbbaa99887766554433221100");
  // The order matters. Both corrupt steps are followed by a good one with the same mode and key,
  // the key changes within CBC and within GCM, and the mode changes with the key kept, so state
  // left over from one step would spoil the next.
  const std::vector<Step> steps = {
      {false, key16(), 1, 100, false}, {false, key16(), 2, 16, false},  {false, key16(), 3, 0, false},
      {false, key16(), 4, 47, true},   {false, key16(), 5, 48, false},  {false, otherKey, 6, 31, false},
      {true, otherKey, 7, 300, false}, {true, otherKey, 8, 1, true},    {true, otherKey, 9, 64, false},
      {true, key16(), 10, 5, false},   {false, key16(), 11, 33, false}, {true, key16(), 12, 0, false},
      {true, key16(), 13, 17, false},
  };
  crypto::AesContext ctx;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    Bytes plain(step.length);
    // The content depends on the step number, so output left from an earlier packet would not
    // match.
    for (std::size_t j = 0; j < plain.size(); ++j) plain[j] = static_cast<std::uint8_t>(j * 7 + i);
    // Exactly sized heap buffers, so an overrun shows under the address sanitizer.
    std::optional<std::size_t> n;
    Bytes expected;
    Bytes out;
    if (step.gcm) {
      const Bytes iv = crypto::buildGcmIv(step.ivWord, 'V', 'D');
      auto sealed = crypto::aesGcmEncrypt(plain, step.key, iv);
      ASSERT_TRUE(sealed.ok) << i;
      // Needs at least one byte of ciphertext, so a corrupt GCM step must not have length 0.
      if (step.corrupt) sealed.ciphertext[0] ^= 1;
      out.resize(sealed.ciphertext.size());
      n = ctx.gcmDecrypt(sealed.ciphertext, sealed.tag, step.key, iv, out);
      expected = crypto::aesGcmDecrypt(sealed.ciphertext, sealed.tag, step.key, iv);
    } else {
      const Bytes iv = crypto::buildCbcAudioIv(step.ivWord, 0);
      Bytes cipher = crypto::aes128CbcEncrypt(plain, step.key, iv);
      // This is the last byte of the block before the final one. CBC mixes it into the last
      // plaintext byte: 47 bytes pad to 48, index 31 is flipped, and the pad byte 0x01 turns into
      // 0x00, which is not valid padding.
      if (step.corrupt) cipher[cipher.size() - 17] ^= 1;
      out.resize(cipher.size());
      n = ctx.cbcDecrypt(cipher, step.key, iv, out);
      expected = crypto::aes128CbcDecrypt(cipher, step.key, iv);
    }
    if (step.corrupt) {
      // The optional tells a failure from a genuine empty packet, which yields 0; the vector form
      // returns an empty vector for both.
      EXPECT_FALSE(n.has_value()) << i;
      EXPECT_TRUE(expected.empty()) << i;
      continue;
    }
    ASSERT_TRUE(n.has_value()) << i;
    // The CBC buffer is sized for the padded text, so the padding has to be cut off: a 100-byte
    // packet has a 112-byte buffer and n is 100.
    out.resize(*n);
    EXPECT_EQ(out, plain) << i;
    EXPECT_EQ(expected, plain) << i;
  }
}

TEST(CryptoAesContext, RejectsBadSizesLikeTheVectorForms) {
  crypto::AesContext ctx;
  const Bytes cbcIv = crypto::buildCbcAudioIv(1, 2);
  const Bytes cipher = crypto::aes128CbcEncrypt(Bytes(20, 1), key16(), cbcIv);
  const Bytes gcmIv = crypto::buildGcmIv(1, 'V', 'D');
  const auto sealed = crypto::aesGcmEncrypt(Bytes(20, 1), key16(), gcmIv);
  Bytes out(64);
  // One byte less than the 20-byte GCM plaintext needs.
  const std::span<std::uint8_t> small(out.data(), 19);
  struct Case {
    const char* name;
    std::optional<std::size_t> result;
  };
  // The calls run in the order listed on a single context, so the later ones also meet whatever
  // the earlier refusals left behind. CBC output needs room for the whole ciphertext: 31 bytes is
  // refused although the plaintext is just 20, because the ciphertext is 32.
  const Case cases[] = {
      {"cbc empty", ctx.cbcDecrypt({}, key16(), cbcIv, out)},
      {"cbc partial block", ctx.cbcDecrypt({cipher.data(), cipher.size() - 1}, key16(), cbcIv, out)},
      {"cbc short key", ctx.cbcDecrypt(cipher, Bytes(15, 0), cbcIv, out)},
      {"cbc short iv", ctx.cbcDecrypt(cipher, key16(), Bytes(12, 0), out)},
      {"cbc small out", ctx.cbcDecrypt(cipher, key16(), cbcIv, std::span<std::uint8_t>(out.data(), 31))},
      {"gcm short tag", ctx.gcmDecrypt(sealed.ciphertext, Bytes(15, 0), key16(), gcmIv, out)},
      {"gcm long key", ctx.gcmDecrypt(sealed.ciphertext, sealed.tag, Bytes(32, 0), gcmIv, out)},
      {"gcm 16-byte iv", ctx.gcmDecrypt(sealed.ciphertext, sealed.tag, key16(), Bytes(16, 0), out)},
      {"gcm small out", ctx.gcmDecrypt(sealed.ciphertext, sealed.tag, key16(), gcmIv, small)},
  };
  for (const Case& c : cases) EXPECT_FALSE(c.result.has_value()) << c.name;
  // The context is still good after all that.
  EXPECT_EQ(ctx.cbcDecrypt(cipher, key16(), cbcIv, out), std::optional<std::size_t>(20));
  EXPECT_EQ(ctx.gcmDecrypt(sealed.ciphertext, sealed.tag, key16(), gcmIv, out),
            std::optional<std::size_t>(20));
}

TEST(CryptoDigest, Sha256AndRandom) {
  EXPECT_EQ(toHex(crypto::sha256({'a', 'b', 'c'})),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(crypto::randomBytes(16).size(), 16u);
  // Two equal 16-byte draws have a chance of 1 in 2^128, so a match means the generator is not
  // random.
  EXPECT_NE(crypto::randomBytes(16), crypto::randomBytes(16));
  EXPECT_TRUE(crypto::randomBytes(0).empty());
  // A negative count has to be caught before it is converted to an unsigned size, where it would
  // become huge.
  EXPECT_TRUE(crypto::randomBytes(-3).empty());
}

// A throw-away RSA key and self-signed certificate, made for this run.
struct TestIdentity {
  std::string keyPem;
  std::string certPem;
};

// Builds the certificate with OpenSSL and returns both parts as PEM text. The subject name is used
// as issuer too and the certificate is signed with its own key, which makes it self-signed. It is
// valid from now for 3600 seconds.
TestIdentity makeIdentity() {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  X509* cert = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  // Points into the certificate, so it is not freed separately.
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("test"), -1, -1,
                             0);
  X509_set_issuer_name(cert, name);
  // Comes after the fields are set, because the signature covers them; a later change would
  // invalidate it.
  X509_sign(cert, key, EVP_sha256());
  TestIdentity id;
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  // Yields a pointer into the BIO's own buffer, so the text must be copied out before BIO_free.
  long n = BIO_get_mem_data(bio, &data);
  id.keyPem.assign(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  n = BIO_get_mem_data(bio, &data);
  id.certPem.assign(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  X509_free(cert);
  EVP_PKEY_free(key);
  return id;
}

TEST(CryptoRsa, SignVerifyAndCertificateSignature) {
  const TestIdentity id = makeIdentity();
  const Bytes data = {1, 2, 3, 4};
  const Bytes sig = crypto::rsaSha256Sign(data, id.keyPem);
  // An RSA signature is as long as the modulus: 2048 bits are 256 bytes.
  ASSERT_EQ(sig.size(), 256u);
  EXPECT_TRUE(crypto::rsaSha256Verify(data, sig, id.certPem));
  EXPECT_FALSE(crypto::rsaSha256Verify({1, 2, 3, 5}, sig, id.certPem));
  Bytes bad = sig;
  bad[10] ^= 1;
  EXPECT_FALSE(crypto::rsaSha256Verify(data, bad, id.certPem));
  // The certificate was signed with the same 2048-bit key, so the signature inside it is 256 bytes
  // too.
  EXPECT_EQ(crypto::certSignature(id.certPem).size(), 256u);

  // Unreadable PEM text gives an empty result or false, not an exception.
  EXPECT_TRUE(crypto::rsaSha256Sign(data, "not a key").empty());
  EXPECT_FALSE(crypto::rsaSha256Verify(data, sig, "not a certificate"));
  EXPECT_TRUE(crypto::certSignature("").empty());
}

TEST(CryptoRtspFrame, WrapLayoutAndUnwrapOfHostReply) {
  const auto frame = crypto::wrapRtspRequest("OPTIONS", key16(), 3);
  ASSERT_TRUE(frame.has_value());
  ASSERT_EQ(frame->size(), 24u + 7u);
  // Two big-endian words: the body length 7 with the top bit set, then the sequence number 3. The
  // 16-byte tag follows, so the ciphertext starts at offset 24.
  EXPECT_EQ(toHex(Bytes(frame->begin(), frame->begin() + 8)), "8000000700000003");
  const Bytes tag(frame->begin() + 8, frame->begin() + 24);
  const Bytes cipher(frame->begin() + 24, frame->end());
  const Bytes plain = crypto::aesGcmDecrypt(cipher, tag, key16(), crypto::buildGcmIv(3, 'C', 'R'));
  EXPECT_EQ(std::string(plain.begin(), plain.end()), "OPTIONS");
}

// Builds a host reply frame by hand: header words, tag, ciphertext under (seq, 'H', 'R').
Bytes hostReply(const std::string& text, std::uint32_t seq, std::uint32_t announced) {
  const auto sealed =
      crypto::aesGcmEncrypt(Bytes(text.begin(), text.end()), key16(), crypto::buildGcmIv(seq, 'H', 'R'));
  Bytes out;
  // The announced length is passed in separately from the text, so a test can state a size that
  // does not match the body.
  for (std::uint32_t w : {announced | 0x80000000u, seq}) {
    // Shifts by 24, 16, 8 and 0 write the most significant byte first: 7 with the top bit set
    // becomes 80 00 00 07.
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(w >> s));
  }
  out.insert(out.end(), sealed.tag.begin(), sealed.tag.end());
  out.insert(out.end(), sealed.ciphertext.begin(), sealed.ciphertext.end());
  return out;
}

TEST(CryptoRtspFrame, UnwrapCases) {
  const std::string text = "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n";
  auto ok = crypto::unwrapRtspReply(hostReply(text, 9, static_cast<std::uint32_t>(text.size())), key16());
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, text);

  Bytes trailing = hostReply(text, 9, static_cast<std::uint32_t>(text.size()));
  // Bytes beyond the announced length are ignored; if they were taken as ciphertext, the tag check
  // would fail.
  trailing.push_back(0xEE);
  EXPECT_EQ(crypto::unwrapRtspReply(trailing, key16()).value_or(""), text);

  struct Case {
    const char* name;
    Bytes reply;
    int kind;
    const char* message;
  };
  Bytes tampered = hostReply(text, 1, static_cast<std::uint32_t>(text.size()));
  // Offset 8 is the first byte of the tag, right after the two header words.
  tampered[8] ^= 0x80;
  Bytes plainFrame = hostReply(text, 1, static_cast<std::uint32_t>(text.size()));
  // Clears the top bit of the length word, which marks a frame as encrypted.
  plainFrame[0] &= 0x7f;
  Bytes shortBody = hostReply(text, 1, static_cast<std::uint32_t>(text.size()));
  shortBody.pop_back();
  // The text is 28 bytes long, so the reply announcing 65537 is also short of its body. Expecting
  // "too large" there fixes the order: the size limit is tested before the body length. The first
  // case is one byte short of the 24-byte header.
  const Case cases[] = {
      {"short header", Bytes(23, 0x80), 2, "enc-RTSP response shorter than header"},
      {"plaintext", plainFrame, 6, "plaintext frame on enc channel"},
      {"too large", hostReply(text, 1, 65537), 6, "enc-RTSP frame too large"},
      {"short body", shortBody, 2, "enc-RTSP response shorter than body"},
      {"tag altered", tampered, 5, "enc-RTSP response: GCM verify failed"},
  };
  for (const Case& c : cases) {
    const auto r = crypto::unwrapRtspReply(c.reply, key16());
    // Must stop the test here, since error() may be read only when there is no value.
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name;
    EXPECT_EQ(r.error().message, c.message) << c.name;
  }
}

TEST(CryptoRtspFrame, LargestFrameAcceptedAndEmptyFrameGivesEmptyText) {
  // 65536 is the last size allowed; the case above shows 65537 being refused.
  const std::string big(65536, 'x');
  EXPECT_EQ(crypto::unwrapRtspReply(hostReply(big, 2, 65536), key16()).value_or("").size(), 65536u);
  const auto empty = crypto::unwrapRtspReply(hostReply("", 2, 0), key16());
  // A length of 0 is a valid frame. It has to come back as an empty string and not as a failed tag
  // check, though the one-shot decryptor returns an empty vector for both.
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, "");
}

TEST(CryptoNonceSequence, ContinuesAcrossUsersOfOneKeyAndSeparatesLanes) {
  // A random key keeps counts left by other tests in the same process from shifting the expected
  // numbers.
  const Bytes key = crypto::randomBytes(16);
  crypto::NonceSequence first(key, 'C', 'R');
  EXPECT_EQ(first.next(), 0u);
  EXPECT_EQ(first.next(), 1u);
  crypto::NonceSequence again(key, 'C', 'R');  // a reconnect with the same key
  EXPECT_EQ(again.next(), 2u);
  // The two characters end up in the nonce, so a different pair can start at 0 under the same key
  // without repeating one.
  crypto::NonceSequence control(key, 'C', 'C');
  EXPECT_EQ(control.next(), 0u);
  crypto::NonceSequence other(crypto::randomBytes(16), 'C', 'R');
  EXPECT_EQ(other.next(), 0u);
}

TEST(BytesHex, FromHexAndToHex) {
  // Digits of either case are accepted, and toHex writes lower case.
  EXPECT_EQ(fromHex("00Ff10"), (Bytes{0x00, 0xff, 0x10}));
  // An odd number of digits and non-hex characters give an empty result, the same as empty input
  // does, so a caller cannot tell them apart by the result alone.
  EXPECT_TRUE(fromHex("abc").empty());
  EXPECT_TRUE(fromHex("zz").empty());
  EXPECT_TRUE(fromHex("").empty());
  EXPECT_EQ(toHex({0xde, 0xad, 0x01}), "dead01");
}

}  // namespace
