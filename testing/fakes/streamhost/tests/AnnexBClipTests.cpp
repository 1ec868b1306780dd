// Cutting Annex-B streams into access units as a host sends them: a picture of several slices stays one
// unit, and whatever precedes a picture's first slice opens the next unit.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "quarro/testing/AnnexBClip.hpp"

namespace quarro::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One NAL unit behind a four-byte start code: its header bytes, then a first payload byte and filler.
void nal(Bytes& out, std::initializer_list<std::uint8_t> header, std::uint8_t first) {
  out.insert(out.end(), {0, 0, 0, 1});
  out.insert(out.end(), header);
  out.insert(out.end(), {first, 0x11, 0x22});
}

TEST(AnnexBClip, KeepsEverySliceOfAPictureInOneUnit) {
  struct Case {
    const char* name;
    bool hevc;
    Bytes stream;
    std::vector<std::size_t> nalsPerUnit;
    std::vector<bool> keyFrames;
  };
  // First payload bit: H.264 first_mb_in_slice is 0 when it is set; HEVC's first_slice_segment_in_pic_flag.
  Bytes h264;
  nal(h264, {0x67}, 0x42);  // SPS
  nal(h264, {0x68}, 0xCE);  // PPS
  nal(h264, {0x65}, 0x88);  // IDR, first slice
  nal(h264, {0x65}, 0x40);  // IDR, a later slice
  nal(h264, {0x65}, 0x20);  // and another
  nal(h264, {0x41}, 0x9A);  // P, first slice
  nal(h264, {0x41}, 0x50);  // P, later slice
  nal(h264, {0x41}, 0x9A);  // next P picture, one slice
  Bytes hevc;
  nal(hevc, {0x40, 0x01}, 0x0C);  // VPS
  nal(hevc, {0x42, 0x01}, 0x01);  // SPS
  nal(hevc, {0x44, 0x01}, 0xC1);  // PPS
  nal(hevc, {0x26, 0x01}, 0xAF);  // IDR_W_RADL, first segment
  nal(hevc, {0x26, 0x01}, 0x50);  // IDR_W_RADL, dependent segment
  nal(hevc, {0x50, 0x01}, 0x00);  // suffix SEI stays with its picture
  nal(hevc, {0x02, 0x01}, 0xD0);  // TRAIL_R, first segment
  nal(hevc, {0x02, 0x01}, 0xD0);  // next picture
  const Case cases[] = {
      {"h264", false, h264, {5, 2, 1}, {true, false, false}},
      {"hevc", true, hevc, {6, 1, 1}, {true, false, false}},
  };
  for (const Case& c : cases) {
    const auto clip = AnnexBClip::split(c.stream, c.hevc);
    ASSERT_EQ(clip.units.size(), c.nalsPerUnit.size()) << c.name;
    Bytes joined;
    for (std::size_t i = 0; i < clip.units.size(); ++i) {
      const auto& unit = clip.units[i].bytes;
      std::size_t nals = 0;
      for (std::size_t at = 0; at + 3 < unit.size(); ++at)
        if (unit[at] == 0 && unit[at + 1] == 0 && unit[at + 2] == 0 && unit[at + 3] == 1) ++nals;
      EXPECT_EQ(nals, c.nalsPerUnit[i]) << c.name << " unit " << i;
      EXPECT_EQ(clip.units[i].keyFrame, c.keyFrames[i]) << c.name << " unit " << i;
      joined.insert(joined.end(), unit.begin(), unit.end());
    }
    EXPECT_EQ(joined, c.stream) << c.name << ": nothing lost or repeated";
  }
}

}  // namespace
}  // namespace quarro::testing
