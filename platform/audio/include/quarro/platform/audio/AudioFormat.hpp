// The format of an output: 32-bit float samples, interleaved, at a rate and a channel count.
#pragma once

namespace quarro::platform::audio {

struct AudioFormat {
  int sampleRate = 48000;
  int channels = 2;

  friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

}  // namespace quarro::platform::audio
