// Splitting Annex-B bytes into NAL units and picking parameter sets, on hand-made inputs where every start
// code and stray zero byte can be seen.
#include <gtest/gtest.h>

#include "streaming/media/AnnexB.hpp"
#include "streaming/media/ParameterSets.hpp"

namespace quarro::app {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Feeds short literal byte arrays to AnnexB and ParameterSets. The expected units hold a type and
// the payload without its start code; the type comes from the first payload byte, so in H.264 0x65
// gives 5 and 0xAA gives 10. The parameter-set test writes its units by hand and so does not
// depend on the splitter.
TEST(AnnexB, SplitsAtThreeAndFourByteStartCodes) {
  struct Case {
    const char* name;
    Bytes input;
    NALCodec codec;
    std::vector<NALUnit> units;
  };
  const Case cases[] = {
      {"one H.264 slice", {0, 0, 1, 0x65, 0x88}, NALCodec::h264, {{5, {0x65, 0x88}}}},
      {"HEVC VPS and SPS",
       {0, 0, 0, 1, 0x40, 0x01, 0, 0, 1, 0x42, 0x01},
       NALCodec::hevc,
       {{32, {0x40, 0x01}}, {33, {0x42, 0x01}}}},
      {"a zero before 00 00 01 belongs to the start code",
       {0, 0, 1, 0xAA, 0, 0, 0, 1, 0x41},
       NALCodec::h264,
       {{10, {0xAA}}, {1, {0x41}}}},
      {"two zeros before 00 00 01 leave one behind",
       {0, 0, 1, 0xAA, 0, 0, 0, 0, 1, 0x41},
       NALCodec::h264,
       {{10, {0xAA, 0}}, {1, {0x41}}}},
      {"bytes before the first start code are ignored",
       {0x11, 0x22, 0, 0, 1, 0x67},
       NALCodec::h264,
       {{7, {0x67}}}},
      {"a start code at the very end opens nothing", {0, 0, 1, 0x65, 0, 0, 1}, NALCodec::h264, {{5, {0x65}}}},
      {"an empty unit between two start codes is dropped",
       {0, 0, 1, 0, 0, 1, 0x68},
       NALCodec::h264,
       {{8, {0x68}}}},
      {"no start code", {0x65, 0x88, 0x99, 0x00}, NALCodec::h264, {}},
      {"two bytes", {0, 0}, NALCodec::h264, {}},
      {"nothing", {}, NALCodec::hevc, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(AnnexB::parseNALUs(c.input, c.codec), c.units) << c.name;
}

// H.264 keeps the low five bits of the first byte, so 0x26 gives 6. HEVC keeps the six bits below
// the top one, so 0x26 shifted right by one gives 19.
TEST(AnnexB, TypeComesFromTheCodecsHeader) {
  const Bytes unit{0, 0, 1, 0x26, 0x01};  // HEVC IDR_W_RADL (19); as H.264, type 6
  EXPECT_EQ(AnnexB::parseNALUs(unit, NALCodec::hevc).front().type, 19);
  EXPECT_EQ(AnnexB::parseNALUs(unit, NALCodec::h264).front().type, 6);
}

TEST(AnnexB, LengthPrefixIsBigEndian) {
  EXPECT_EQ(AnnexB::avccPrefixed(Bytes{1, 2, 3}), (Bytes{0, 0, 0, 3, 1, 2, 3}));
  EXPECT_EQ(AnnexB::avccPrefixed(Bytes{}), (Bytes{0, 0, 0, 0}));
  // The length 0x10203 makes the four prefix bytes 0, 1, 2, 3 all different, so a wrong byte order
  // shows. The total is four bytes more, and the fifth byte is the first of the payload.
  const auto large = AnnexB::avccPrefixed(Bytes(0x10203, 7));
  EXPECT_EQ(large.size(), 0x10207u);
  EXPECT_EQ(Bytes(large.begin(), large.begin() + 5), (Bytes{0, 1, 2, 3, 7}));
}

TEST(ParameterSets, KeepsTheLastOfEachKind) {
  // The second SPS comes after the slice and must still replace the first.
  const std::vector<NALUnit> h264 = {{7, {0x67, 1}}, {8, {0x68}}, {5, {0x65}}, {7, {0x67, 2}}};
  const auto avc = ParameterSets::extract(h264, NALCodec::h264);
  EXPECT_EQ(avc.sps, (Bytes{0x67, 2}));
  EXPECT_EQ(avc.pps, (Bytes{0x68}));
  EXPECT_FALSE(avc.vps);

  // Types 19 and 39 are not parameter sets and must leave the three results alone.
  const std::vector<NALUnit> hevc = {{32, {0x40}}, {33, {0x42}}, {34, {0x44}}, {19, {0x26}}, {39, {0x4E}}};
  const auto hvc = ParameterSets::extract(hevc, NALCodec::hevc);
  EXPECT_EQ(hvc.vps, (Bytes{0x40}));
  EXPECT_EQ(hvc.sps, (Bytes{0x42}));
  EXPECT_EQ(hvc.pps, (Bytes{0x44}));
  // Types of the other codec mean nothing.
  EXPECT_EQ(ParameterSets::extract(hevc, NALCodec::h264), ParameterSets{});
}

}  // namespace
}  // namespace quarro::app
