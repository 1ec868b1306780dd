// Control channel wire format: frames, payloads, clipboard chunks, reassembly, termination codes, status
// machine.
#include <gtest/gtest.h>

#include "quarro/client/bytes/Hex.hpp"
#include "quarro/client/control/ClipboardAssembler.hpp"
#include "quarro/client/control/ConnectionStatusTracker.hpp"
#include "quarro/client/control/ControlMessages.hpp"
#include "quarro/client/crypto/Aes.hpp"
#include "quarro/client/crypto/Nonce.hpp"

namespace {

using namespace quarro::client;
using namespace quarro::client::control;
using bytes::fromHex;
using bytes::toHex;

// Sixteen bytes, the AES-128 key shared by the frame tests.
Bytes key() {
  return fromHex("0f0e0d0c0b0a09080706050403020100");
}

TEST(ControlMessages, InnerMessageAndPayloads) {
  // An inner message is a 16-bit type, a 16-bit payload length and the payload, low byte first:
  // 0x0302 with no payload gives 02 03 00 00.
  EXPECT_EQ(toHex(buildInnerMessage(0x0302, {})), "02030000");
  EXPECT_EQ(toHex(buildInnerMessage(0x0206, {1, 2, 3})), "06020300010203");
  EXPECT_EQ(toHex(buildPingPayload()), "040000000000");
  EXPECT_EQ(buildStartAPayload().size(), 0u);
  EXPECT_EQ(buildStartBPayload(), Bytes(14, 0));
  // The argument sits low byte first in bytes 16 to 19 of 32. The distinct digits of 0x01020304
  // would reveal a swapped order.
  EXPECT_EQ(toHex(buildLossStatsPayload(0x01020304)),
            "00000000e8030000000000000000000004030201140000000000000000000000");
  // Two 64-bit values, low byte first, and then eight zero bytes: 24 in all.
  EXPECT_EQ(toHex(buildRfiPayload(5, 9)), "050000000000000009000000000000000000000000000000");
}

TEST(ControlMessages, FirstFrameLayoutAndDecryption) {
  const Bytes frame = buildFrame(0x0302, {}, 0, 'C', key());
  // 8 header bytes + 16 tag bytes + the 4-byte encrypted inner message = 28.
  ASSERT_EQ(frame.size(), 28u);
  // A 16-bit marker of 1, a 16-bit length of 0x14 = 20 (tag plus ciphertext) and the 32-bit
  // sequence number, low byte first.
  EXPECT_EQ(toHex(Bytes(frame.begin(), frame.begin() + 8)), "0100140000000000");
  // The tag comes before the ciphertext in the frame: bytes 8 to 23 are the tag and the encrypted
  // part starts at 24.
  const Bytes plain = crypto::aesGcmDecrypt(Bytes(frame.begin() + 24, frame.end()),
                                            Bytes(frame.begin() + 8, frame.begin() + 24), key(),
                                            crypto::buildGcmIv(0, 'C', 'C'));
  EXPECT_EQ(toHex(plain), "02030000");
  // A key of 15 bytes yields an empty frame, not one sealed with a wrong key.
  EXPECT_TRUE(buildFrame(0x0302, {}, 0, 'C', Bytes(15, 0)).empty());
}

TEST(ControlMessages, ParseFrameRoundTripAndRefusals) {
  const Bytes frame = buildFrame(0x010B, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 77, 'H', key());
  TParsedFrame parsed;
  ASSERT_TRUE(parseFrame(frame, 'H', key(), parsed));
  EXPECT_EQ(parsed.type, 0x010B);
  EXPECT_EQ(parsed.seq, 77u);
  EXPECT_EQ(parsed.payload.size(), 10u);

  Bytes wrongMarker = frame;
  wrongMarker[0] = 2;
  Bytes tamperedTag = frame;
  // Byte 9 lies inside the tag.
  tamperedTag[9] ^= 1;
  Bytes tamperedSeq = frame;
  // Turns sequence 77 into 76. The IV is derived from that number, so the tag no longer matches.
  tamperedSeq[4] ^= 1;
  // "short" is one byte under the 24 of header plus tag. "direction" is sealed as 'C' but parsed
  // as 'H', which gives a different IV.
  const std::pair<const char*, Bytes> refused[] = {
      {"short", Bytes(frame.begin(), frame.begin() + 23)},
      {"marker", wrongMarker},
      {"tag", tamperedTag},
      {"seq", tamperedSeq},
      {"direction", buildFrame(0x010B, {}, 77, 'C', key())},
      {"header only", Bytes(frame.begin(), frame.begin() + 24)},
  };
  for (const auto& [name, bad] : refused) {
    TParsedFrame out;
    EXPECT_FALSE(parseFrame(bad, 'H', key(), out)) << name;
  }
  EXPECT_FALSE(parseFrame(frame, 'H', Bytes(16, 0), parsed));
}

TEST(ControlMessages, EmptyPlaintextFrameIsRefused) {
  // A correctly tagged frame with no ciphertext at all.
  const auto sealed = crypto::aesGcmEncrypt({}, key(), crypto::buildGcmIv(3, 'H', 'C'));
  // The length field is 16, the tag alone, with sequence 3. The tag is genuine, so the refusal
  // comes from there being no inner header.
  Bytes frame = {1, 0, 16, 0, 3, 0, 0, 0};
  frame.insert(frame.end(), sealed.tag.begin(), sealed.tag.end());
  TParsedFrame out;
  EXPECT_FALSE(parseFrame(frame, 'H', key(), out));
}

// Seals an inner message by hand so its length field can lie.
Bytes frameWithInner(const Bytes& inner, std::uint32_t seq) {
  const auto sealed = crypto::aesGcmEncrypt(inner, key(), crypto::buildGcmIv(seq, 'H', 'C'));
  // Length and sequence are written as single bytes here, so inner may have at most 239 bytes and
  // seq may be at most 255.
  Bytes frame = {1, 0, static_cast<std::uint8_t>(inner.size() + 16), 0, static_cast<std::uint8_t>(seq), 0,
                 0, 0};
  frame.insert(frame.end(), sealed.tag.begin(), sealed.tag.end());
  frame.insert(frame.end(), sealed.ciphertext.begin(), sealed.ciphertext.end());
  return frame;
}

TEST(ControlMessages, InnerLengthFieldCutsButNeverOverreads) {
  TParsedFrame out;
  // The inner length claims 9 bytes but 3 follow, so the payload ends with the data. The second
  // frame claims 2 of 3 and is cut there.
  ASSERT_TRUE(parseFrame(frameWithInner({0x0d, 0x01, 0x09, 0x00, 1, 2, 3}, 1), 'H', key(), out));
  EXPECT_EQ(out.payload, (Bytes{1, 2, 3}));
  ASSERT_TRUE(parseFrame(frameWithInner({0x0d, 0x01, 0x02, 0x00, 1, 2, 3}, 2), 'H', key(), out));
  EXPECT_EQ(out.payload, (Bytes{1, 2}));
}

TEST(ControlClipboard, ChunkCountsAndFlags) {
  struct Case {
    std::size_t size;
    std::vector<std::pair<std::uint8_t, std::size_t>> chunks;  // flags, data bytes
  };
  // Flag 1 marks the first chunk, 2 the last, 3 a single one and 0 those between. 262144 bytes are
  // the most allowed: 4 * 60000 + 22144. One byte more gives no chunks at all.
  const Case cases[] = {
      {0, {}},
      {1, {{3, 1}}},
      {60000, {{3, 60000}}},
      {60001, {{1, 60000}, {2, 1}}},
      {262144, {{1, 60000}, {0, 60000}, {0, 60000}, {0, 60000}, {2, 22144}}},
      {262145, {}},
  };
  for (const Case& c : cases) {
    const auto chunks = buildClipboardChunks(std::string(c.size, 'a'));
    ASSERT_EQ(chunks.size(), c.chunks.size()) << c.size;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      EXPECT_EQ(chunks[i][0], c.chunks[i].first) << c.size << "/" << i;
      // Each chunk has 8 header bytes before its data: the flags, three zero bytes and the total
      // size, low byte first.
      EXPECT_EQ(chunks[i].size() - 8, c.chunks[i].second) << c.size << "/" << i;
      EXPECT_EQ(toHex(Bytes(chunks[i].begin() + 1, chunks[i].begin() + 8)).substr(0, 6), "000000");
      const std::uint32_t total =
          chunks[i][4] | (chunks[i][5] << 8) | (chunks[i][6] << 16) | (chunks[i][7] << 24);
      EXPECT_EQ(total, c.size);
    }
  }
}

// 60000 is not a multiple of 26, so each full chunk starts at a different letter and swapped
// chunks would show.
std::string sampleText(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

TEST(ControlClipboard, ReassemblesInOrder) {
  // Splits into 60000 + 60000 + 10000 bytes. feed() answers 0 while more is needed, 1 when the
  // text is complete and 2 when it refuses a chunk.
  const std::string text = sampleText(130000);
  const auto chunks = buildClipboardChunks(text);
  ClipboardAssembler assembler;
  std::string out;
  EXPECT_EQ(assembler.feed(chunks[0], out), 0);
  EXPECT_EQ(assembler.feed(chunks[1], out), 0);
  EXPECT_EQ(assembler.feed(chunks[2], out), 1);
  EXPECT_EQ(out, text);
  EXPECT_FALSE(assembler.active());
}

TEST(ControlClipboard, RefusesOutOfOrderAndInconsistentChunks) {
  const auto chunks = buildClipboardChunks(sampleText(130000));
  std::string out;
  {
    ClipboardAssembler a;  // a continuation with nothing open
    EXPECT_EQ(a.feed(chunks[1], out), 2);
    EXPECT_FALSE(a.active());
  }
  {
    ClipboardAssembler a;  // a new first chunk restarts the transfer
    EXPECT_EQ(a.feed(chunks[0], out), 0);
    EXPECT_EQ(a.feed(chunks[0], out), 0);
    EXPECT_EQ(a.feed(chunks[1], out), 0);
    EXPECT_EQ(a.feed(chunks[2], out), 1);
  }
  {
    ClipboardAssembler a;  // last chunk ends short of the total
    EXPECT_EQ(a.feed(chunks[0], out), 0);
    // Only 60000 + 10000 = 70000 of the announced 130000 bytes are there, so the last flag is not
    // enough to complete the transfer.
    EXPECT_EQ(a.feed(chunks[2], out), 2);
    EXPECT_FALSE(a.active());
  }
  {
    ClipboardAssembler a;  // a different total in a later chunk
    Bytes other = chunks[1];
    // Changes the announced total from 130000 to 130001.
    other[4] ^= 1;
    EXPECT_EQ(a.feed(chunks[0], out), 0);
    EXPECT_EQ(a.feed(other, out), 2);
    EXPECT_FALSE(a.active());
  }
  {
    ClipboardAssembler a;  // more data than announced
    Bytes first = buildClipboardChunks("abc")[0];
    first[0] = 1;  // not last
    // Announces 2 bytes while the chunk carries the 3 of "abc".
    first[4] = 2;
    EXPECT_EQ(a.feed(first, out), 2);
  }
  // "short" has 7 of the 8 header bytes, and "too large" announces 0x00040001 = 262145, one over
  // the limit.
  const std::pair<const char*, Bytes> badFirst[] = {
      {"short", Bytes{3, 0, 0, 0, 1, 0, 0}},
      {"byte 1", Bytes{3, 1, 0, 0, 1, 0, 0, 0, 'x'}},
      {"zero total", Bytes{3, 0, 0, 0, 0, 0, 0, 0}},
      {"too large", Bytes{1, 0, 0, 0, 0x01, 0x00, 0x04, 0x00, 'x'}},
  };
  for (const auto& [name, chunk] : badFirst) {
    ClipboardAssembler a;
    EXPECT_EQ(a.feed(chunk, out), 2) << name;
    EXPECT_FALSE(a.active()) << name;
  }
}

TEST(ControlTermination, Codes) {
  // Four or more bytes are read as a 32-bit code, high byte first, ignoring the rest. Two or three
  // are read as 16 bits, low byte first, so 34 12 gives 0x1234. Anything shorter, and the 16-bit
  // value 0x0100, becomes 0x80030023.
  const std::pair<Bytes, std::uint32_t> cases[] = {
      {{0x80, 0x03, 0x00, 0x24}, 0x80030024u},
      {{0x05, 0x00}, 5u},
      {{0x00, 0x01}, 0x80030023u},
      {{}, 0x80030023u},
      {{0x07}, 0x80030023u},
      {{0x00, 0x00, 0x00, 0x09, 0xff}, 9u},
      {{0x34, 0x12, 0x99}, 0x1234u},
  };
  for (const auto& [payload, code] : cases) {
    EXPECT_EQ(static_cast<std::uint32_t>(parseTerminationCode(payload)), code) << toHex(payload);
  }
  EXPECT_TRUE(isDisplacedTermination(static_cast<std::int32_t>(0x80030024u)));
  EXPECT_FALSE(isDisplacedTermination(static_cast<std::int32_t>(0x80030023u)));
}

TEST(ControlStatusTracker, Samples) {
  struct Case {
    std::vector<double> samples;  // after a first sample of 0
    std::vector<int> changes;     // status reported by each sample, -9 for no change
  };
  // A sample of 0.2 reports 1 only when the next is 0.2 as well, and a 0.1 between them starts the
  // count again. 0.3 and 0.35 report it at once, 0.04 reports 0, and an unchanged status is not
  // repeated.
  const Case cases[] = {
      {{0.2, 0.2}, {-9, 1}},   {{0.2, 0.1, 0.2}, {-9, -9, -9}}, {{0.35, 0.04}, {1, 0}},
      {{0.04, 0.04}, {0, -9}}, {{0.3, 0.3}, {1, -9}},
  };
  for (const Case& c : cases) {
    ConnectionStatusTracker t;
    std::int32_t status = 42;
    EXPECT_FALSE(t.sample(0.0, status));
    for (std::size_t i = 0; i < c.samples.size(); ++i) {
      // Reset before each sample, so a status left untouched reads as "no change".
      status = -9;
      t.sample(c.samples[i], status);
      EXPECT_EQ(status, c.changes[i]) << i;
    }
  }
}

TEST(ControlStatusTracker, TickReportsGoodOnceOnTheSecondTick) {
  ConnectionStatusTracker t;
  std::int32_t status = -9;
  EXPECT_FALSE(t.tick(status));
  EXPECT_TRUE(t.tick(status));
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(t.tick(status));
  EXPECT_FALSE(t.tick(status));
}

}  // namespace
