// Decodes length-prefixed H.264 and HEVC samples with libavcodec, as each arrives (low delay, slice threads
// only, never frame threads), and shows every picture on its sink. A decoding or display failure leaves the
// layer failed: later samples are ignored until it is flushed.
#pragma once

#include <memory>
#include <string>

#include "quarro/platform/video/LayerStatus.hpp"
#include "quarro/platform/video/PictureSink.hpp"
#include "quarro/platform/video/Sample.hpp"

namespace quarro::platform::video {

class DisplayLayer {
 public:
  explicit DisplayLayer(std::shared_ptr<PictureSink> sink);
  ~DisplayLayer();
  DisplayLayer(const DisplayLayer&) = delete;
  DisplayLayer& operator=(const DisplayLayer&) = delete;

  // Decodes the sample and shows what it yields; a sample in a new format starts a new decoder. Any thread,
  // one sample at a time.
  void enqueue(const Sample& sample);
  LayerStatus status() const;
  // What failed the layer; empty unless the status is failed.
  std::string failureReason() const;
  // Forgets the decoder's references and clears a failure; the next sample should be a key frame. The last
  // picture stays shown.
  void flush();
  // As flush(), and the shown picture is taken away.
  void flushAndRemoveImage();

  const std::shared_ptr<PictureSink>& sink() const noexcept { return sink_; }

 private:
  struct Decoder;
  std::shared_ptr<PictureSink> sink_;
  std::unique_ptr<Decoder> decoder_;
};

}  // namespace quarro::platform::video
