// An audio output: started in a format, it plays the buffers scheduled on it in order and tells each
// buffer's owner when that buffer has been played. Silence fills the gaps when nothing is scheduled.
#pragma once

#include <expected>
#include <functional>

#include "quarro/platform/audio/AudioError.hpp"
#include "quarro/platform/audio/AudioFormat.hpp"
#include "quarro/platform/audio/PcmBuffer.hpp"

namespace quarro::platform::audio {

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;

  // Opens the output in exactly this format (conversion to the device is the output's business) and starts
  // playing; a running output is stopped first.
  virtual std::expected<void, AudioError> start(AudioFormat format) = 0;
  // Stops playing; buffers not played yet are dropped without their completions.
  virtual void stop() = 0;
  virtual bool isRunning() const = 0;
  // Queues the buffer (in the started format) behind the others; `played` runs, on the output's own thread,
  // once the buffer has gone to the device. Ignored when not running.
  virtual void schedule(PcmBuffer buffer, std::function<void()> played) = 0;
};

}  // namespace quarro::platform::audio
