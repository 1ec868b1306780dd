// Opus multistream decoding for the audio receiver.
#include "quarro/client/audio/OpusAudioDecoder.hpp"

#include <opus_multistream.h>

namespace quarro::client::audio {

// Wraps one libopus multistream decoder, created by init() and destroyed with the object. A
// repeated init() keeps the existing decoder and its history, and decode() yields 0 until init()
// has succeeded.
OpusAudioDecoder::OpusAudioDecoder(OpusConfig config) : config_(config) {}

OpusAudioDecoder::~OpusAudioDecoder() {
  if (decoder_) opus_multistream_decoder_destroy(static_cast<OpusMSDecoder*>(decoder_));
}

bool OpusAudioDecoder::init() {
  if (decoder_) return true;
  const auto& c = config_;
  // Each coupled stream decodes to two channels and the others to one, so 5 streams with 3 coupled
  // fill exactly 8 channels.
  if (c.channels < 1 || c.channels > 8 || c.streams < 1 || c.coupledStreams < 0 ||
      c.streams + c.coupledStreams > c.channels) {
    return false;
  }
  int error = OPUS_OK;
  OpusMSDecoder* made = opus_multistream_decoder_create(c.sampleRate, c.channels, c.streams, c.coupledStreams,
                                                        c.mapping.data(), &error);
  if (made == nullptr || error != OPUS_OK) {
    if (made) opus_multistream_decoder_destroy(made);
    return false;
  }
  decoder_ = made;
  return true;
}

int OpusAudioDecoder::decode(const std::uint8_t* bytes, std::size_t length, std::int16_t* pcm,
                             int maxSamples) {
  if (maxSamples <= 0 || pcm == nullptr || decoder_ == nullptr) return 0;
  // Null bytes make libopus conceal maxSamples of missing audio. The result counts samples per
  // channel, and errors become 0.
  const int n = opus_multistream_decode(static_cast<OpusMSDecoder*>(decoder_), bytes,
                                        bytes ? static_cast<opus_int32>(length) : 0, pcm, maxSamples, 0);
  return n < 0 ? 0 : n;
}

}  // namespace quarro::client::audio
