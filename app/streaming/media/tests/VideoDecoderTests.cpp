// The video decoder fed ffmpeg-made clips into a headless picture sink: key frames build formats and report
// their size with rising generations, ordinary units before any format ask for a key frame, damaged key
// frames keep the format that works, and display failures flush, then rebuild the layer on the third in a
// row.
#include <gtest/gtest.h>

#include <deque>

#include "quarro/platform/video/HeadlessSink.hpp"

#include "quarro/testing/AnnexBClip.hpp"
#include "quarro/testing/TestClips.hpp"
#include "streaming/media/VideoDecoder.hpp"

namespace quarro::app {
namespace {

using Kind = DecodeResult::Kind;
using quarro::testing::AnnexBClip;
using Bytes = std::vector<std::uint8_t>;

AnnexBClip clip(const std::string& name) {
  const auto path = quarro::testing::TestClips::find(name);
  auto loaded = path.empty() ? std::nullopt : AnnexBClip::load(path.string(), name.ends_with(".265"));
  if (!loaded) ADD_FAILURE() << name << " was not made";
  return loaded.value_or(AnnexBClip{});
}

// Keeps the NAL units of one type range out of an access unit (Annex-B in, Annex-B out).
Bytes without(const Bytes& unit, bool hevc, std::function<bool(int)> drop) {
  Bytes out;
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i + 2 < unit.size(); ++i)
    if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1) starts.push_back(i + 3);
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const std::size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : unit.size();
    const std::uint8_t h = unit[starts[k]];
    if (drop(hevc ? (h >> 1) & 0x3F : h & 0x1F)) continue;
    out.insert(out.end(), {0, 0, 1});
    out.insert(out.end(), unit.begin() + static_cast<std::ptrdiff_t>(starts[k]),
               unit.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return out;
}

struct Fixture {
  std::shared_ptr<platform::video::HeadlessSink> sink = std::make_shared<platform::video::HeadlessSink>();
  std::deque<std::function<void()>> posted;
  std::shared_ptr<VideoDecoder> decoder = std::make_shared<VideoDecoder>(
      sink, [this](std::function<void()> work) { posted.push_back(std::move(work)); });
  int idrRequests = 0;
  std::vector<std::array<std::uint64_t, 3>> sizes;
  std::vector<int> escalations;
  int timings = 0;

  Fixture() {
    decoder->setOnNeedsIDR([this] { ++idrRequests; });
    decoder->setOnFormatSize([this](int w, int h, std::uint64_t g) {
      sizes.push_back({std::uint64_t(w), std::uint64_t(h), g});
    });
    decoder->setOnRecoveryEscalated([this](int n) { escalations.push_back(n); });
    decoder->setOnTiming([this](double decodeMs) {
      EXPECT_GE(decodeMs, 0);
      ++timings;
    });
  }
  DecodeResult feed(const Bytes& bytes, bool key, int codec, std::uint64_t pts = 1000) {
    auto r = decoder->feed(bytes, key ? 1 : 0, 0, pts, codec);
    while (!posted.empty()) {
      auto work = std::move(posted.front());
      posted.pop_front();
      work();
    }
    return r;
  }
  DecodeResult feed(const quarro::testing::AccessUnit& unit, bool hevc) {
    return feed(unit.bytes, unit.keyFrame, hevc ? 1 : 0);
  }
};

TEST(VideoDecoder, UnitsWithoutNalUnitsFailQuietly) {
  Fixture f;
  for (const Bytes& bytes : {Bytes{}, Bytes{0x65, 0x88, 0x84}, Bytes{0, 0}}) {
    EXPECT_EQ(f.feed(bytes, true, 0), DecodeResult::failed("no NALUs in decode-unit"));
  }
  EXPECT_EQ(f.idrRequests, 0);
  EXPECT_EQ(f.timings, 0);
}

TEST(VideoDecoder, OrdinaryUnitsBeforeTheFirstKeyFrameEachAskForOne) {
  for (const char* name : {"h264-p-first.264", "hevc-p-first.265"}) {
    Fixture f;
    const auto c = clip(name);
    std::size_t i = 0;
    for (; i < c.units.size() && !c.units[i].keyFrame; ++i)
      EXPECT_EQ(f.feed(c.units[i], c.hevc).kind, Kind::needsIDR) << name;
    ASSERT_GT(i, 0u);
    EXPECT_EQ(f.idrRequests, static_cast<int>(i)) << name;
    EXPECT_EQ(f.sink->shownCount(), 0u) << name;
    EXPECT_EQ(f.feed(c.units[i], c.hevc).kind, Kind::formatChanged) << name;
    EXPECT_EQ(f.feed(c.units[i + 1], c.hevc).kind, Kind::enqueued) << name;
    EXPECT_EQ(f.sink->shownCount(), 2u) << name;
  }
}

TEST(VideoDecoder, FirstKeyFrameBuildsTheFormatAndShowsItsPicture) {
  for (const char* name : {"h264.264", "hevc.265"}) {
    Fixture f;
    const auto c = clip(name);
    EXPECT_EQ(f.feed(c.units[0].bytes, true, c.hevc ? 1 : 0, 0).kind, Kind::formatChanged) << name;
    ASSERT_EQ(f.sizes.size(), 1u) << name;
    EXPECT_EQ(f.sizes[0], (std::array<std::uint64_t, 3>{320, 180, 1})) << name;
    ASSERT_EQ(f.sink->shownCount(), 1u) << name;
    EXPECT_EQ(f.sink->shown()[0].ptsUs, 0) << name;  // a presentation time of 0 is valid
    EXPECT_EQ(f.timings, 1) << name;
    for (std::size_t i = 1; i < c.units.size(); ++i)
      EXPECT_EQ(f.feed(c.units[i], c.hevc).kind, Kind::enqueued) << name << " " << i;
    // Key frames repeating the same parameter sets cost nothing and report no size.
    EXPECT_EQ(f.sizes.size(), 1u) << name;
    EXPECT_EQ(f.sink->shownCount(), c.units.size()) << name;
    EXPECT_EQ(f.timings, static_cast<int>(c.units.size())) << name;
  }
}

TEST(VideoDecoder, NewParameterSetsChangeTheFormatAndTheReportedSize) {
  for (const char* name : {"h264-format-change.264", "hevc-format-change.265"}) {
    Fixture f;
    const auto c = clip(name);
    std::vector<Kind> kinds;
    for (const auto& unit : c.units) kinds.push_back(f.feed(unit, c.hevc).kind);
    EXPECT_EQ(kinds[30], Kind::formatChanged) << name;
    EXPECT_EQ(kinds[10], Kind::enqueued) << name;
    ASSERT_EQ(f.sizes.size(), 2u) << name;
    EXPECT_EQ(f.sizes[1], (std::array<std::uint64_t, 3>{640, 270, 2})) << name;  // 480x270 with 4:3 samples
    EXPECT_EQ(f.sink->shownCount(), 60u) << name;

    // After a reset the generations go on, so the owner still takes the next report as newer.
    f.decoder->reset();
    EXPECT_FALSE(f.sink->current()) << name;
    EXPECT_EQ(f.feed(c.units[0], c.hevc).kind, Kind::formatChanged) << name;
    EXPECT_EQ(f.sizes.back(), (std::array<std::uint64_t, 3>{320, 180, 3})) << name;
  }
}

TEST(VideoDecoder, KeyFrameOfParameterSetsAloneHasNothingToShowTheSecondTime) {
  const auto c = clip("h264.264");
  Fixture f;
  const Bytes setsOnly = without(c.units[0].bytes, false, [](int t) { return t != 7 && t != 8; });
  EXPECT_EQ(f.feed(setsOnly, true, 0).kind, Kind::formatChanged);
  EXPECT_EQ(f.sink->shownCount(), 0u);
  EXPECT_EQ(f.feed(setsOnly, true, 0), DecodeResult::failed("no VCL data in unit"));
}

TEST(VideoDecoder, KeyFramesMissingAParameterSetKeepTheFormatThatWorks) {
  Fixture hevc;
  const auto good = clip("hevc.265");
  const auto damaged = clip("hevc-no-vps.265");
  EXPECT_EQ(hevc.feed(good.units[0], true).kind, Kind::formatChanged);
  EXPECT_EQ(hevc.feed(damaged.units[10], true), DecodeResult::failed("HEVC IDR missing VPS/SPS/PPS"));
  EXPECT_EQ(hevc.feed(good.units[11], true).kind, Kind::enqueued);
  EXPECT_EQ(hevc.sizes.size(), 1u);

  Fixture h264;
  const auto noPps = clip("h264-no-pps.264");
  EXPECT_EQ(h264.feed(noPps.units[0], false), DecodeResult::failed("H.264 IDR missing SPS/PPS"));
  EXPECT_EQ(h264.feed(noPps.units[1], false).kind, Kind::needsIDR);
  EXPECT_EQ(h264.idrRequests, 1);
}

TEST(VideoDecoder, CodecNumberOneIsHevcAndAnythingElseH264) {
  const auto hevc = clip("hevc.265");
  const auto h264 = clip("h264.264");
  for (int codec : {0, 2, -1}) {
    Fixture f;
    EXPECT_EQ(f.feed(hevc.units[0].bytes, true, codec), DecodeResult::failed("H.264 IDR missing SPS/PPS"))
        << codec;
    EXPECT_EQ(f.feed(h264.units[0].bytes, true, codec).kind, Kind::formatChanged) << codec;
  }
  Fixture f;
  EXPECT_EQ(f.feed(hevc.units[0].bytes, true, 1).kind, Kind::formatChanged);
}

TEST(VideoDecoder, DisplayFailuresFlushThenRebuildOnTheThirdInARow) {
  const auto c = clip("h264.264");
  Fixture f;
  ASSERT_EQ(f.feed(c.units[0], false).kind, Kind::formatChanged);

  // First failure: the layer is flushed (the picture stays), the format dropped and a key frame asked for.
  f.sink->failNext();
  EXPECT_EQ(f.feed(c.units[1], false), DecodeResult::failed("display layer failed after enqueue"));
  EXPECT_EQ(f.idrRequests, 1);
  EXPECT_TRUE(f.sink->current());
  EXPECT_EQ(f.feed(c.units[2], false).kind, Kind::needsIDR);

  // Second: the next key frame's own picture fails; it still reports the new format.
  f.sink->failNext();
  EXPECT_EQ(f.feed(c.units[10], false).kind, Kind::formatChanged);
  EXPECT_EQ(f.feed(c.units[11], false).kind, Kind::needsIDR);
  EXPECT_TRUE(f.escalations.empty());

  // Third in a row, again on a key frame: the layer is rebuilt, its picture removed, and the owner told
  // of 3 failures.
  f.sink->failNext();
  EXPECT_EQ(f.feed(c.units[20], false).kind, Kind::formatChanged);
  EXPECT_EQ(f.escalations, std::vector<int>{3});
  EXPECT_EQ(f.idrRequests, 5);  // one per failure and one per unit that found no format
  EXPECT_EQ(f.feed(c.units[21], false).kind, Kind::needsIDR);
  EXPECT_FALSE(f.sink->current());
  EXPECT_EQ(f.sink->clears(), 1);

  // The count started again: one more failure only flushes.
  ASSERT_EQ(f.feed(c.units[0], false).kind, Kind::formatChanged);
  f.sink->failNext();
  f.feed(c.units[1], false);
  EXPECT_EQ(f.escalations.size(), 1u);
}

TEST(VideoDecoder, AnAcceptedPictureBetweenFailuresResetsTheCount) {
  const auto c = clip("hevc.265");
  Fixture f;
  for (int round = 0; round < 4; ++round) {
    ASSERT_EQ(f.feed(c.units[0], true).kind, Kind::formatChanged);
    ASSERT_EQ(f.feed(c.units[1], true).kind, Kind::enqueued);
    f.sink->failNext();
    EXPECT_EQ(f.feed(c.units[2], true).kind, Kind::failed);
  }
  EXPECT_TRUE(f.escalations.empty());
  EXPECT_EQ(f.sink->clears(), 0);
}

TEST(VideoDecoder, CallbacksOfADecoderThatIsGoneDoNothing) {
  std::deque<std::function<void()>> posted;
  int asked = 0;
  {
    auto sink = std::make_shared<platform::video::HeadlessSink>();
    auto decoder = std::make_shared<VideoDecoder>(
        sink, [&](std::function<void()> w) { posted.push_back(std::move(w)); });
    decoder->setOnNeedsIDR([&] { ++asked; });
    const auto c = clip("h264-p-first.264");
    EXPECT_EQ(decoder->feed(c.units[0].bytes, 0, 0, 0, 0).kind, Kind::needsIDR);
  }
  for (auto& work : posted) work();
  EXPECT_EQ(asked, 0);
}

}  // namespace
}  // namespace quarro::app
