// Turns the stream's decode units into pictures: keeps one display layer, builds its format from the
// parameter sets of each key frame, repackages the other NAL units as one length-prefixed sample and hands
// it over for immediate display. Tells its owner when a key frame is wanted, when the picture size changes,
// how long each unit took, and when the layer had to be rebuilt. One decoder serves one stream attempt.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "quarro/platform/video/DisplayLayer.hpp"

#include "streaming/media/DecodeResult.hpp"
#include "streaming/media/NALCodec.hpp"
#include "streaming/media/NALUnit.hpp"

namespace quarro::app {

class VideoDecoder : public std::enable_shared_from_this<VideoDecoder> {
 public:
  using Post = std::function<void(std::function<void()>)>;
  // Failures in a row after which the layer is rebuilt instead of flushed.
  static constexpr int escalateAfterFailures = 3;

  // Pictures go to `sink`; the key-frame, size and rebuild callbacks are run through `post`, never on the
  // feeding thread. Make it with std::make_shared: those callbacks hold it weakly.
  VideoDecoder(std::shared_ptr<platform::video::PictureSink> sink, Post post);

  // Set by the owner before the first unit is fed.
  void setOnNeedsIDR(std::function<void()> callback);
  // The decoder's milliseconds for a unit that reached the layer: splitting it, decoding it and handing its
  // picture to the sink. Runs on the feeding thread with the decoder's lock held.
  void setOnTiming(std::function<void(double decodeMs)> callback);
  void setOnRecoveryEscalated(std::function<void(int failures)> callback);
  void setOnFormatSize(std::function<void(int width, int height, std::uint64_t generation)> callback);

  platform::video::DisplayLayer& displayLayer() noexcept { return layer_; }

  // One Annex-B unit; frame type 1 is a key frame, codec 1 HEVC (anything else H.264). One unit at a time.
  DecodeResult feed(std::span<const std::uint8_t> bytes, int frameType, std::uint32_t frameNumber,
                    std::uint64_t ptsUs, int codec);
  // Forgets the format and the failure count and empties the layer; the size generation keeps counting.
  void reset();

 private:
  DecodeResult buildFormatLocked(const std::vector<NALUnit>& units, NALCodec codec);
  std::optional<std::vector<std::uint8_t>> buildSampleData(const std::vector<NALUnit>& units, NALCodec codec);
  DecodeResult enqueueLocked(std::vector<std::uint8_t> sample, std::uint64_t ptsUs);
  void reportFormatSizeLocked();
  void recoverFromFailureLocked();
  void clearFormatLocked();
  void requestIDRAsync();

  platform::video::DisplayLayer layer_;
  Post post_;
  std::function<void()> onNeedsIDR_;
  std::function<void(double)> onTiming_;
  std::mutex mutex_;
  std::shared_ptr<const platform::video::VideoFormat> format_;
  std::optional<NALCodec> activeCodec_;
  std::optional<std::vector<std::uint8_t>> lastParameterSetData_;
  std::uint64_t formatGeneration_ = 0;
  int consecutiveFailures_ = 0;
  std::function<void(int)> onRecoveryEscalated_;
  std::function<void(int, int, std::uint64_t)> onFormatSize_;
};

}  // namespace quarro::app
