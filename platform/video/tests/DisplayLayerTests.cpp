// The display layer decoding ffmpeg-made clips into the headless sink: every picture of both codecs, a
// format change mid-stream, failures from bad samples and from the display, and what flushing restores.
#include <gtest/gtest.h>

#include <optional>

#include "ClipSamples.hpp"
#include "quarro/platform/video/DisplayLayer.hpp"
#include "quarro/platform/video/HeadlessSink.hpp"

namespace quarro::platform::video {
namespace {

using testing::clipSamples;
using testing::loadClip;

// Built anew for each test or case, so a failed layer or a picture count never carries over. The
// sink stands first because members are initialised in declaration order and the layer is built
// from it.
struct Fixture {
  std::shared_ptr<HeadlessSink> sink = std::make_shared<HeadlessSink>();
  DisplayLayer layer{sink};
};

// The parameter is a clip's file name, so the same expectations run once per codec.
class DisplayLayerClip : public ::testing::TestWithParam<const char*> {};

TEST_P(DisplayLayerClip, ShowsEveryPictureAsItArrives) {
  auto clip = loadClip(GetParam());
  ASSERT_TRUE(clip) << GetParam();
  Fixture f;
  const auto samples = clipSamples(*clip);
  // The planes of a picture are the decoder's own buffers; one still held is never written again.
  std::optional<Picture> first;
  std::uint64_t firstSum = 0;
  // Adds up the luma within the picture's width only and steps by the stride, so padding bytes at
  // the row ends don't count.
  const auto lumaSum = [](const Picture& p) {
    std::uint64_t sum = 0;
    for (int row = 0; row < p.height; ++row)
      for (int x = 0; x < p.width; ++x)
        sum += p.planes[0][static_cast<std::ptrdiff_t>(row) * p.strides[0] + x];
    return sum;
  };
  for (std::size_t i = 0; i < samples.size(); ++i) {
    f.layer.enqueue(samples[i]);
    // Low delay: the picture of a sample is out before the next sample goes in.
    ASSERT_EQ(f.sink->shownCount(), i + 1) << "sample " << i;
    // The first picture is held through all later decoding. If the decoder reused its buffer, the
    // sum taken here would no longer match the one after the loop.
    if (i == 0) {
      first = f.sink->current();
      ASSERT_TRUE(first && first->hasPlanes());
      firstSum = lumaSum(*first);
    }
  }
  EXPECT_EQ(lumaSum(*first), firstSum);
  EXPECT_EQ(f.layer.status(), LayerStatus::rendering);
  const auto shown = f.sink->shown();
  // Indexing samples by i is in range because the loop above has already asserted one shown
  // picture per sample.
  for (std::size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].width, 320);
    EXPECT_EQ(shown[i].height, 180);
    EXPECT_EQ(shown[i].ptsUs, samples[i].ptsUs);
    // Black is 16 in video-range luma, so a mean above it shows that something was decoded into
    // the picture.
    EXPECT_GT(shown[i].lumaMean, 16.0) << "picture " << i << " is blank";
  }
  const auto last = f.sink->current();
  ASSERT_TRUE(last);
  ASSERT_TRUE(last->hasPlanes());
  // A row may be padded, hence at least the width: 320 for luma and half of that, 160, for each
  // chroma plane.
  EXPECT_GE(last->strides[0], 320);
  EXPECT_GE(last->strides[1], 160);
  EXPECT_GE(last->strides[2], 160);
}

// Test names may hold only letters, digits and underscores, so the name is cut before the dot:
// "h264.264" becomes "h264".
INSTANTIATE_TEST_SUITE_P(Codecs, DisplayLayerClip, ::testing::Values("h264.264", "hevc.265"),
                         [](const auto& info) { return std::string(info.param).substr(0, 4); });

TEST(DisplayLayer, FormatChangeMidStreamChangesThePictureSize) {
  for (const char* name : {"h264-format-change.264", "hevc-format-change.265"}) {
    auto clip = loadClip(name);
    ASSERT_TRUE(clip) << name;
    Fixture f;
    // Each sample carries the format of the latest key frame, so the layer learns of the change
    // from the samples alone, with no flush in between.
    for (const auto& sample : clipSamples(*clip)) f.layer.enqueue(sample);
    const auto shown = f.sink->shown();
    ASSERT_EQ(shown.size(), 60u) << name;
    // Pictures 29 and 30 sit on either side of the change, so a switch one picture early or late
    // fails here.
    EXPECT_EQ(shown[29].width, 320) << name;
    EXPECT_DOUBLE_EQ(shown[29].displayWidth, 320) << name;
    EXPECT_EQ(shown[30].width, 480) << name;
    EXPECT_EQ(shown[30].height, 270) << name;
    EXPECT_DOUBLE_EQ(shown[30].displayWidth, 640) << name;  // 4:3 samples
    EXPECT_EQ(f.layer.status(), LayerStatus::rendering);
  }
}

TEST(DisplayLayer, BadSamplesFailTheLayerUntilItIsFlushed) {
  auto clip = loadClip("h264.264");
  ASSERT_TRUE(clip);
  const auto samples = clipSamples(*clip);

  struct Case {
    const char* name;
    std::vector<std::uint8_t> data;
    const char* reason;
  };
  // Each unit has a four-byte big-endian length before it. The first case promises 9 bytes where 2
  // follow; the third holds a whole 2-byte unit and then 2 bytes, too few for another length.
  const Case cases[] = {
      {"length beyond the data", {0, 0, 0, 9, 0x65, 0x88}, "malformed sample: unit length 9"},
      {"zero length", {0, 0, 0, 0}, "malformed sample: unit length 0"},
      {"truncated length", {0, 0, 0, 2, 0x65, 0x88, 0, 0}, "malformed sample: truncated length"},
      {"empty", {}, "empty sample"},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.layer.enqueue(samples[0]);
    ASSERT_EQ(f.sink->shownCount(), 1u);
    // The format is a good one, so the data alone can cause the failure.
    f.layer.enqueue({samples[0].format, c.data, 1});
    EXPECT_EQ(f.layer.status(), LayerStatus::failed) << c.name;
    EXPECT_EQ(f.layer.failureReason(), c.reason) << c.name;
    f.layer.enqueue(samples[1]);  // ignored while failed
    EXPECT_EQ(f.sink->shownCount(), 1u) << c.name;

    // Flushing resets the status and the reason but leaves the sink's picture in place, unlike
    // flushAndRemoveImage in the last test.
    f.layer.flush();
    EXPECT_EQ(f.layer.status(), LayerStatus::unknown) << c.name;
    EXPECT_EQ(f.layer.failureReason(), "") << c.name;
    EXPECT_TRUE(f.sink->current()) << c.name << ": a flush keeps the picture";
    // Decoding has to restart at a picture that needs no earlier one. The count goes from 1 to 2,
    // as neither the bad sample nor the ignored one was shown.
    f.layer.enqueue(samples[10]);  // the next key frame
    EXPECT_EQ(f.sink->shownCount(), 2u) << c.name;
    EXPECT_EQ(f.layer.status(), LayerStatus::rendering) << c.name;
  }
}

TEST(DisplayLayer, SampleWithoutFormatFails) {
  Fixture f;
  // The data is a well-formed one-byte unit, which leaves the null format as the only fault to
  // report.
  f.layer.enqueue({nullptr, {0, 0, 0, 1, 0x65}, 0});
  EXPECT_EQ(f.layer.status(), LayerStatus::failed);
  EXPECT_EQ(f.layer.failureReason(), "sample without a format");
}

TEST(DisplayLayer, DisplayFailureFailsTheLayerAndRemovingTheImageClearsTheSink) {
  auto clip = loadClip("hevc.265");
  ASSERT_TRUE(clip);
  const auto samples = clipSamples(*clip);
  Fixture f;
  f.layer.enqueue(samples[0]);
  // Set after the first sample is shown, so it is the second sample's picture that the sink
  // refuses.
  f.sink->failNext();
  f.layer.enqueue(samples[1]);
  EXPECT_EQ(f.layer.status(), LayerStatus::failed);
  EXPECT_EQ(f.layer.failureReason(), "the picture could not be displayed");
  EXPECT_EQ(f.sink->refused(), 1);

  f.layer.flushAndRemoveImage();
  EXPECT_EQ(f.layer.status(), LayerStatus::unknown);
  EXPECT_FALSE(f.sink->current());
  EXPECT_EQ(f.sink->clears(), 1);
  // Starts again at the key frame at index 10. The total is the first picture plus these: clearing
  // the sink doesn't reset shownCount, and the refused picture was never in it.
  for (std::size_t i = 10; i < samples.size(); ++i) f.layer.enqueue(samples[i]);
  EXPECT_EQ(f.sink->shownCount(), 1u + (samples.size() - 10));
  EXPECT_EQ(f.layer.status(), LayerStatus::rendering);
}

}  // namespace
}  // namespace quarro::platform::video
