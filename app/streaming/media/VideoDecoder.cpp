// Decode units to display-layer samples: formats from key frames' parameter sets, recovery from layer
// failures (flush, then a rebuild after three in a row), and the callbacks that tell the owner.
#include "streaming/media/VideoDecoder.hpp"

#include <chrono>
#include <cmath>
#include <string>

#include "quarro/client/video/FrameTrace.hpp"

#include "streaming/media/AnnexB.hpp"
#include "streaming/media/ParameterSets.hpp"

namespace quarro::app {
namespace {

using platform::video::Codec;
using platform::video::LayerStatus;
using platform::video::VideoFormat;
using Clock = std::chrono::steady_clock;

// Splits each decode unit into NAL units, then, with the mutex held, lets a key frame with new
// parameter sets replace the format before its picture data is queued. While there is no format,
// other units are answered with a key-frame request. A layer failure drops the format, so pictures
// resume only at the next key frame. The methods ending in Locked expect the caller to hold
// mutex_. Work given to post_ must run later, not inline: it is posted with the mutex held, and
// the recovery and key-frame tasks lock it again.
double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

Codec layerCodec(NALCodec codec) {
  return codec == NALCodec::hevc ? Codec::hevc : Codec::h264;
}

}  // namespace

VideoDecoder::VideoDecoder(std::shared_ptr<platform::video::PictureSink> sink, Post post)
    : layer_(std::move(sink)), post_(std::move(post)) {}

void VideoDecoder::setOnNeedsIDR(std::function<void()> callback) {
  std::lock_guard lock(mutex_);
  onNeedsIDR_ = std::move(callback);
}

void VideoDecoder::setOnTiming(std::function<void(double)> callback) {
  std::lock_guard lock(mutex_);
  onTiming_ = std::move(callback);
}

void VideoDecoder::setOnRecoveryEscalated(std::function<void(int)> callback) {
  std::lock_guard lock(mutex_);
  onRecoveryEscalated_ = std::move(callback);
}

void VideoDecoder::setOnFormatSize(std::function<void(int, int, std::uint64_t)> callback) {
  std::lock_guard lock(mutex_);
  onFormatSize_ = std::move(callback);
}

DecodeResult VideoDecoder::feed(std::span<const std::uint8_t> bytes, int frameType,
                                std::uint32_t /*frameNumber*/, std::uint64_t ptsUs, int codecNumber) {
  const auto start = Clock::now();
  client::video::FrameTrace::mark(ptsUs, client::video::FrameMoment::decodeStart, start);
  const NALCodec codec = codecNumber == 1 ? NALCodec::hevc : NALCodec::h264;
  const auto units = AnnexB::parseNALUs(bytes, codec);
  if (units.empty()) return DecodeResult::failed("no NALUs in decode-unit");

  std::lock_guard lock(mutex_);

  if (frameType == 1) {
    const auto sets = ParameterSets::extract(units, codec);
    // The sets are joined in the order VPS, SPS, PPS and an absent one adds nothing, so an H.264
    // key is the SPS followed by the PPS.
    std::vector<std::uint8_t> key;
    for (const auto* set : {&sets.vps, &sets.sps, &sets.pps})
      if (*set) key.insert(key.end(), (*set)->begin(), (*set)->end());
    // A key frame that repeats the current sets takes the ordinary path below, with no new format
    // and no second size report. Once recovery or reset has cleared the format, even identical
    // sets build it again.
    const bool unchanged = format_ && activeCodec_ == codec && lastParameterSetData_ == key;
    if (!unchanged) {
      if (auto failure = buildFormatLocked(units, codec); failure.kind == DecodeResult::Kind::failed)
        return failure;
      // Saved only after the build succeeded. After a failed build the earlier format and sets are
      // still in place, and the next key frame with the new sets tries again.
      lastParameterSetData_ = std::move(key);
      reportFormatSizeLocked();
      // A unit holding nothing but parameter sets still changes the format; there is just no
      // picture to queue.
      if (auto sample = buildSampleData(units, codec)) enqueueLocked(std::move(*sample), ptsUs);
      if (onTiming_) onTiming_(millisecondsSince(start));
      return DecodeResult::formatChanged();
    }
  }

  // Only a unit that is not a key frame can get here without a format: a key frame has either
  // matched the current one or returned above.
  if (!format_) {
    // Every such unit asks; the owner decides how often the host hears about it.
    requestIDRAsync();
    return DecodeResult::needsIDR();
  }
  auto sample = buildSampleData(units, codec);
  if (!sample) return DecodeResult::failed("no VCL data in unit");
  auto result = enqueueLocked(std::move(*sample), ptsUs);
  if (result.kind == DecodeResult::Kind::enqueued && onTiming_) onTiming_(millisecondsSince(start));
  return result;
}

// Assigns format_ and activeCodec_ only after every check has passed, so a failure leaves the
// previous pair untouched.
DecodeResult VideoDecoder::buildFormatLocked(const std::vector<NALUnit>& units, NALCodec codec) {
  const auto sets = ParameterSets::extract(units, codec);
  std::vector<VideoFormat::Bytes> ordered;
  if (codec == NALCodec::hevc) {
    if (!sets.vps || !sets.sps || !sets.pps) return DecodeResult::failed("HEVC IDR missing VPS/SPS/PPS");
    ordered = {*sets.vps, *sets.sps, *sets.pps};
  } else {
    if (!sets.sps || !sets.pps) return DecodeResult::failed("H.264 IDR missing SPS/PPS");
    ordered = {*sets.sps, *sets.pps};
  }
  auto format = VideoFormat::fromParameterSets(layerCodec(codec), std::move(ordered));
  if (!format)
    return DecodeResult::failed(std::string("VideoFormat(") + platform::video::codecName(layerCodec(codec)) +
                                ") failed: " + std::to_string(static_cast<int>(format.error())));
  format_ = std::make_shared<const VideoFormat>(std::move(*format));
  activeCodec_ = codec;
  return DecodeResult::formatChanged();
}

// Leaves out the parameter sets, which travel in the format, and puts a four-byte big-endian
// length before each other unit. An SPS, a PPS and a three-byte slice give seven bytes: 0, 0, 0, 3
// and the slice. Returns nothing when only parameter sets were present.
std::optional<std::vector<std::uint8_t>> VideoDecoder::buildSampleData(const std::vector<NALUnit>& units,
                                                                       NALCodec codec) {
  std::vector<std::uint8_t> out;
  for (const NALUnit& unit : units) {
    if (ParameterSets::isParameterSet(unit.type, codec)) continue;
    const auto prefixed = AnnexB::avccPrefixed(unit.bytes);
    out.insert(out.end(), prefixed.begin(), prefixed.end());
  }
  if (out.empty()) return std::nullopt;
  return out;
}

DecodeResult VideoDecoder::enqueueLocked(std::vector<std::uint8_t> sample, std::uint64_t ptsUs) {
  if (!format_) return DecodeResult::needsIDR();
  // The layer may have failed since the last sample. This sample is dropped, because recovery
  // clears the format it would need.
  if (layer_.status() == LayerStatus::failed) {
    recoverFromFailureLocked();
    return DecodeResult::failed("display layer in failed state before enqueue");
  }
  // Samples carry only a presentation time: with no timebase the layer shows each picture at once.
  layer_.enqueue({format_, std::move(sample), static_cast<std::int64_t>(ptsUs)});
  if (layer_.status() == LayerStatus::failed) {
    recoverFromFailureLocked();
    return DecodeResult::failed("display layer failed after enqueue");
  }
  // Only a sample that leaves the layer working ends a run of failures.
  consecutiveFailures_ = 0;
  return DecodeResult::enqueued();
}

void VideoDecoder::reportFormatSizeLocked() {
  auto callback = onFormatSize_;
  if (!callback || !format_) return;
  const auto size = format_->presentationDimensions(true, true);
  // Tested before rounding, because lround gives no defined value for NaN or infinity. A rejected
  // size does not advance the generation either.
  if (!std::isfinite(size.width) || !std::isfinite(size.height) || size.width < 1 || size.height < 1) return;
  const int width = static_cast<int>(std::lround(size.width));
  const int height = static_cast<int>(std::lround(size.height));
  const std::uint64_t generation = ++formatGeneration_;
  post_([callback = std::move(callback), width, height, generation] { callback(width, height, generation); });
}

void VideoDecoder::clearFormatLocked() {
  format_.reset();
  activeCodec_.reset();
  lastParameterSetData_.reset();
}

// With the limit at 3, the first and second failure flush and the third also removes the picture
// and posts the callback with 3. The count then returns to 0, so a fourth failure is treated as a
// first.
void VideoDecoder::recoverFromFailureLocked() {
  ++consecutiveFailures_;
  if (consecutiveFailures_ < escalateAfterFailures) {
    layer_.flush();  // the last picture stays on screen
    clearFormatLocked();
  } else {
    const int failures = consecutiveFailures_;
    layer_.flushAndRemoveImage();
    clearFormatLocked();
    consecutiveFailures_ = 0;
    // The weak pointer lets the decoder go away before the task runs. The callback is copied under
    // the lock and called after its release, so it may itself call methods that take the mutex,
    // such as reset.
    post_([weak = weak_from_this(), failures] {
      auto self = weak.lock();
      if (!self) return;
      std::function<void(int)> callback;
      {
        std::lock_guard lock(self->mutex_);
        callback = self->onRecoveryEscalated_;
      }
      if (callback) callback(failures);
    });
  }
  requestIDRAsync();
}

void VideoDecoder::requestIDRAsync() {
  post_([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    std::function<void()> callback;
    {
      std::lock_guard lock(self->mutex_);
      callback = self->onNeedsIDR_;
    }
    if (callback) callback();
  });
}

void VideoDecoder::reset() {
  {
    std::lock_guard lock(mutex_);
    // This forgets the saved sets too, so the next key frame builds a format and reports its size
    // even if its sets are the same.
    clearFormatLocked();
    consecutiveFailures_ = 0;
  }
  if (layer_.status() == LayerStatus::failed) {
    std::lock_guard lock(mutex_);
    layer_.flush();
    clearFormatLocked();
  } else {
    layer_.flushAndRemoveImage();
  }
}

}  // namespace quarro::app
