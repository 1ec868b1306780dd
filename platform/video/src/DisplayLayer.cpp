// The display layer over libavcodec: one decoder context per format, fed Annex-B packets rebuilt from the
// length-prefixed samples, each decoded picture handed to the sink at once. 8-bit 4:2:0 pictures go over in
// the decoder's own buffers (a new reference, no copy); other layouts are converted to it.
#include "quarro/platform/video/DisplayLayer.hpp"

#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace quarro::platform::video {
namespace {

std::string averrorText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

// libavcodec reports every damaged picture on stderr; the layer reports failures itself.
void quietLibraryLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

struct CodecContextDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScalerDeleter {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// A picture over a frame's planes, holding a reference to the frame's buffers for as long as it lives.
std::optional<Picture> sharedPicture(const AVFrame& source, Picture out) {
  AVFrame* held = av_frame_clone(&source);
  if (held == nullptr) return std::nullopt;
  out.planes = {held->data[0], held->data[1], held->data[2]};
  out.strides = {held->linesize[0], held->linesize[1], held->linesize[2]};
  out.storage = std::shared_ptr<const void>(held, [](const void* f) {
    auto* frame = static_cast<AVFrame*>(const_cast<void*>(f));
    av_frame_free(&frame);
  });
  return out;
}

}  // namespace

struct DisplayLayer::Decoder {
  mutable std::mutex mutex;
  LayerStatus status = LayerStatus::unknown;
  std::string failure;
  std::optional<VideoFormat> format;  // the format `context` was opened for
  std::unique_ptr<AVCodecContext, CodecContextDeleter> context;
  std::unique_ptr<AVFrame, FrameDeleter> frame{av_frame_alloc()};
  std::unique_ptr<AVPacket, PacketDeleter> packet{av_packet_alloc()};
  std::unique_ptr<SwsContext, ScalerDeleter> scaler;
  std::unique_ptr<AVFrame, FrameDeleter> converted{av_frame_alloc()};

  void fail(std::string reason) {
    status = LayerStatus::failed;
    failure = std::move(reason);
  }

  bool open(const VideoFormat& f) {
    context.reset();
    format.reset();
    const AVCodec* codec =
        avcodec_find_decoder(f.codec() == Codec::hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    if (codec == nullptr) {
      fail(std::string("no ") + codecName(f.codec()) + " decoder");
      return false;
    }
    std::unique_ptr<AVCodecContext, CodecContextDeleter> c(avcodec_alloc_context3(codec));
    if (!c) {
      fail("cannot allocate a decoder");
      return false;
    }
    // The parameter sets as Annex-B extradata, so the first packet of the format needs nothing in front.
    std::vector<std::uint8_t> extra;
    for (const auto& set : f.parameterSets()) {
      extra.insert(extra.end(), {0, 0, 0, 1});
      extra.insert(extra.end(), set.begin(), set.end());
    }
    c->extradata = static_cast<std::uint8_t*>(av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (c->extradata == nullptr) {
      fail("cannot allocate a decoder");
      return false;
    }
    std::memcpy(c->extradata, extra.data(), extra.size());
    c->extradata_size = static_cast<int>(extra.size());
    // A picture out for every packet in: no reordering delay and no frame threads.
    c->flags |= AV_CODEC_FLAG_LOW_DELAY;
    c->thread_type = FF_THREAD_SLICE;
    c->thread_count = 0;
    if (const int error = avcodec_open2(c.get(), codec, nullptr); error < 0) {
      fail("cannot open the decoder: " + averrorText(error));
      return false;
    }
    context = std::move(c);
    format = f;
    return true;
  }

  // The sample's length-prefixed units as one Annex-B packet (same size: each length becomes a start code).
  bool fillPacket(const Sample& sample) {
    av_packet_unref(packet.get());
    if (sample.data.empty() || av_new_packet(packet.get(), static_cast<int>(sample.data.size())) < 0) {
      fail(sample.data.empty() ? "empty sample" : "cannot allocate a packet");
      return false;
    }
    std::uint8_t* p = packet->data;
    std::memcpy(p, sample.data.data(), sample.data.size());
    std::size_t at = 0;
    while (at < sample.data.size()) {
      if (sample.data.size() - at < 4) {
        fail("malformed sample: truncated length");
        return false;
      }
      const std::size_t length = std::size_t{p[at]} << 24 | std::size_t{p[at + 1]} << 16 |
                                 std::size_t{p[at + 2]} << 8 | std::size_t{p[at + 3]};
      if (length == 0 || length > sample.data.size() - at - 4) {
        fail("malformed sample: unit length " + std::to_string(length));
        return false;
      }
      p[at] = 0;
      p[at + 1] = 0;
      p[at + 2] = 0;
      p[at + 3] = 1;
      at += 4 + length;
    }
    packet->pts = sample.ptsUs;
    return true;
  }

  std::optional<Picture> picture(const AVFrame& f) {
    Picture out;
    out.width = f.width;
    out.height = f.height;
    if (f.sample_aspect_ratio.num > 0 && f.sample_aspect_ratio.den > 0) {
      out.sampleAspectNum = f.sample_aspect_ratio.num;
      out.sampleAspectDen = f.sample_aspect_ratio.den;
    }
    out.ptsUs = f.pts == AV_NOPTS_VALUE ? 0 : f.pts;
    const auto pixels = static_cast<AVPixelFormat>(f.format);
    if (pixels == AV_PIX_FMT_YUV420P || pixels == AV_PIX_FMT_YUVJ420P)
      return sharedPicture(f, std::move(out));
    // Other layouts (10-bit, 4:2:2, 4:4:4) are converted; the texture takes 8-bit 4:2:0 only. The target
    // frame is a fresh one each time when the sink still holds the previous picture.
    scaler.reset(sws_getCachedContext(scaler.release(), f.width, f.height, pixels, f.width, f.height,
                                      AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler) return std::nullopt;
    AVFrame* target = converted.get();
    av_frame_unref(target);
    target->format = AV_PIX_FMT_YUV420P;
    target->width = f.width;
    target->height = f.height;
    if (av_frame_get_buffer(target, 0) < 0) return std::nullopt;
    sws_scale(scaler.get(), f.data, f.linesize, 0, f.height, target->data, target->linesize);
    auto picture = sharedPicture(*target, std::move(out));
    av_frame_unref(target);
    return picture;
  }
};

DisplayLayer::DisplayLayer(std::shared_ptr<PictureSink> sink)
    : sink_(std::move(sink)), decoder_(std::make_unique<Decoder>()) {
  quietLibraryLog();
}

DisplayLayer::~DisplayLayer() = default;

void DisplayLayer::enqueue(const Sample& sample) {
  std::lock_guard lock(decoder_->mutex);
  Decoder& d = *decoder_;
  if (d.status == LayerStatus::failed) return;
  if (!sample.format) {
    d.fail("sample without a format");
    return;
  }
  if (!d.context || !d.format || !(*d.format == *sample.format)) {
    if (!d.open(*sample.format)) return;
  }
  if (!d.fillPacket(sample)) return;
  if (const int error = avcodec_send_packet(d.context.get(), d.packet.get());
      error < 0 && error != AVERROR(EAGAIN)) {
    d.fail("decoding failed: " + averrorText(error));
    return;
  }
  for (;;) {
    const int error = avcodec_receive_frame(d.context.get(), d.frame.get());
    if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) break;
    if (error < 0) {
      d.fail("decoding failed: " + averrorText(error));
      return;
    }
    const auto decodedAt = std::chrono::steady_clock::now();
    auto picture = d.picture(*d.frame);
    av_frame_unref(d.frame.get());
    if (picture) picture->decodedAt = decodedAt;
    if (!picture) {
      d.fail("cannot convert the picture");
      return;
    }
    if (!sink_->display(std::move(*picture))) {
      d.fail("the picture could not be displayed");
      return;
    }
    d.status = LayerStatus::rendering;
  }
}

LayerStatus DisplayLayer::status() const {
  std::lock_guard lock(decoder_->mutex);
  return decoder_->status;
}

std::string DisplayLayer::failureReason() const {
  std::lock_guard lock(decoder_->mutex);
  return decoder_->status == LayerStatus::failed ? decoder_->failure : std::string();
}

void DisplayLayer::flush() {
  std::lock_guard lock(decoder_->mutex);
  if (decoder_->context) avcodec_flush_buffers(decoder_->context.get());
  decoder_->status = LayerStatus::unknown;
  decoder_->failure.clear();
}

void DisplayLayer::flushAndRemoveImage() {
  flush();
  sink_->clear();
}

}  // namespace quarro::platform::video
