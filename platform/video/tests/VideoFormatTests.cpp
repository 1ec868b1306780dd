// Formats from the parameter sets of ffmpeg-made clips: coded size, cropping, sample aspect ratio and the
// presentation size they give; refused sets; and SPS units cut short at every length.
#include <gtest/gtest.h>

#include "ClipSamples.hpp"
#include "quarro/platform/video/VideoFormat.hpp"

namespace quarro::platform::video {
namespace {

using testing::loadClip;
using testing::parameterSets;

// What each clip must yield. shownWidth is the cropped width times the sample aspect ratio, so 480
// at 4:3 gives 640.
struct GeometryCase {
  const char* clip;
  int croppedWidth;
  int croppedHeight;
  int sarNum;
  int sarDen;
  double shownWidth;
};

TEST(VideoFormat, GeometryOfClips) {
  const GeometryCase cases[] = {
      {"h264.264", 320, 180, 1, 1, 320},
      {"hevc.265", 320, 180, 1, 1, 320},
      {"h264-wide.264", 480, 270, 4, 3, 640},
      {"hevc-wide.265", 480, 270, 4, 3, 640},
  };
  for (const auto& c : cases) {
    auto clip = loadClip(c.clip);
    // A missing clip is recorded as a failure and skipped, so the other clips are still checked;
    // an ASSERT would end the whole test here.
    if (!clip) {
      ADD_FAILURE() << c.clip << " was not made";
      continue;
    }
    // The clip's first access unit has to hold the parameter sets, since no other unit is looked
    // at.
    auto format = VideoFormat::fromParameterSets(clip->hevc ? Codec::hevc : Codec::h264,
                                                 parameterSets(clip->hevc, clip->units.front().bytes));
    ASSERT_TRUE(format) << c.clip;
    EXPECT_EQ(format->croppedWidth(), c.croppedWidth) << c.clip;
    EXPECT_EQ(format->croppedHeight(), c.croppedHeight) << c.clip;
    EXPECT_EQ(format->sampleAspectNum(), c.sarNum) << c.clip;
    EXPECT_EQ(format->sampleAspectDen(), c.sarDen) << c.clip;
    // The coded picture is whole blocks; cropping takes it back to the clean aperture.
    EXPECT_GE(format->codedHeight(), c.croppedHeight) << c.clip;
    // H.264 codes in macroblocks of 16 lines and HEVC in coding blocks of at least 8, so 8 divides
    // the coded height of both. The cropped heights 180 and 270 are not multiples of 8.
    EXPECT_EQ(format->codedHeight() % 8, 0) << c.clip;

    // The defaults apply both the aspect ratio and the cropping; passing false twice below must
    // return the coded size untouched.
    const auto shown = format->presentationDimensions();
    EXPECT_DOUBLE_EQ(shown.width, c.shownWidth) << c.clip;
    EXPECT_DOUBLE_EQ(shown.height, c.croppedHeight) << c.clip;
    const auto raw = format->presentationDimensions(false, false);
    EXPECT_DOUBLE_EQ(raw.width, format->codedWidth()) << c.clip;
    EXPECT_DOUBLE_EQ(raw.height, format->codedHeight()) << c.clip;
  }
}

TEST(VideoFormat, H264CropsTheCodedMacroblocks) {
  auto clip = loadClip("h264.264");
  ASSERT_TRUE(clip);
  auto format = VideoFormat::fromParameterSets(Codec::h264, parameterSets(false, clip->units.front().bytes));
  ASSERT_TRUE(format);
  EXPECT_EQ(format->codedWidth(), 320);
  EXPECT_EQ(format->codedHeight(), 192);  // 12 macroblock rows, 12 lines cropped away
  // Asks for the aspect ratio without cropping: the height stays at the coded 192, as only the
  // width is ever scaled.
  EXPECT_DOUBLE_EQ(format->presentationDimensions(true, false).height, 192);
}

TEST(VideoFormat, RefusesIncompleteOrMisorderedSets) {
  auto h264 = loadClip("h264.264");
  auto hevc = loadClip("hevc.265");
  ASSERT_TRUE(h264 && hevc);
  const auto avc = parameterSets(false, h264->units.front().bytes);
  const auto hvc = parameterSets(true, hevc->units.front().bytes);
  // Four bytes keep the unit header, so the type check passes, but end before the geometry fields.
  // The failure therefore comes from reading the SPS.
  const testing::Bytes truncatedSps(avc[0].begin(), avc[0].begin() + 4);

  struct Case {
    const char* name;
    Codec codec;
    std::vector<testing::Bytes> sets;
    FormatError error;
  };
  // The errors follow the order of the checks: the number of sets first, then for each set
  // emptiness before type, and the SPS contents last. So two HEVC sets count as missing rather
  // than wrong, while an HEVC SPS taken as H.264 has type 0x42 & 0x1F = 2 instead of 7.
  const Case cases[] = {
      {"no PPS", Codec::h264, {avc[0]}, FormatError::missingParameterSet},
      {"empty PPS", Codec::h264, {avc[0], {}}, FormatError::missingParameterSet},
      {"PPS first", Codec::h264, {avc[1], avc[0]}, FormatError::wrongUnitType},
      {"HEVC sets as H.264", Codec::h264, {hvc[1], hvc[2]}, FormatError::wrongUnitType},
      {"SPS cut short", Codec::h264, {truncatedSps, avc[1]}, FormatError::malformedSequenceSet},
      {"no VPS", Codec::hevc, {{}, hvc[1], hvc[2]}, FormatError::missingParameterSet},
      {"two sets only", Codec::hevc, {hvc[1], hvc[2]}, FormatError::missingParameterSet},
      {"SPS in the VPS slot", Codec::hevc, {hvc[1], hvc[1], hvc[2]}, FormatError::wrongUnitType},
  };
  for (const auto& c : cases) {
    auto format = VideoFormat::fromParameterSets(c.codec, c.sets);
    // Has to stop the test on success, because error() may only be called when there is no value.
    ASSERT_FALSE(format) << c.name;
    EXPECT_EQ(format.error(), c.error) << c.name;
  }
}

TEST(VideoFormat, SpsCutAtAnyLengthIsRefusedNotMisread) {
  for (const char* name : {"h264-wide.264", "hevc-wide.265"}) {
    auto clip = loadClip(name);
    ASSERT_TRUE(clip) << name;
    auto sets = parameterSets(clip->hevc, clip->units.front().bytes);
    const std::size_t spsSlot = clip->hevc ? 1 : 0;
    // A copy, not a reference: the loop overwrites this slot with ever longer prefixes and needs
    // the whole unit to cut from.
    const testing::Bytes sps = sets[spsSlot];
    // The aspect ratio sits at the end: every shorter cut fails rather than yielding a wrong geometry.
    for (std::size_t length = 1; length < sps.size(); ++length) {
      // Lengths start at 1 because an empty set is refused as missing before the SPS is read. The
      // other sets stay whole, so only the cut can cause a refusal.
      sets[spsSlot].assign(sps.begin(), sps.begin() + static_cast<std::ptrdiff_t>(length));
      auto format = VideoFormat::fromParameterSets(clip->hevc ? Codec::hevc : Codec::h264, sets);
      // A cut is allowed to parse, for instance when it drops only what follows the aspect ratio,
      // but it must then give the full unit's values, 480 and 4.
      if (format) {
        EXPECT_EQ(format->croppedWidth(), 480) << name << " cut at " << length;
        EXPECT_EQ(format->sampleAspectNum(), 4) << name << " cut at " << length;
      }
    }
  }
}

}  // namespace
}  // namespace quarro::platform::video
