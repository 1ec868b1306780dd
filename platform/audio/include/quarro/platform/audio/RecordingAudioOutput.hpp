// An audio output for tests: records the formats it was started in and the buffers scheduled on it, and
// plays them only when the test says so, so queue limits can be tested without a clock.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "quarro/platform/audio/AudioOutput.hpp"

namespace quarro::platform::audio {

class RecordingAudioOutput final : public AudioOutput {
 public:
  std::expected<void, AudioError> start(AudioFormat format) override;
  void stop() override;
  bool isRunning() const override;
  void schedule(PcmBuffer buffer, std::function<void()> played) override;

  // The next start() fails with this message (once).
  void failNextStart(std::string message);
  // Plays the oldest `count` scheduled buffers (running their completions on the calling thread).
  void play(int count = 1);

  std::vector<AudioFormat> starts() const;
  int stops() const;
  // Every buffer ever scheduled while running, in order.
  std::vector<PcmBuffer> scheduled() const;
  std::size_t unplayed() const;

 private:
  mutable std::mutex mutex_;
  bool running_ = false;
  std::optional<std::string> failNext_;
  std::vector<AudioFormat> starts_;
  int stops_ = 0;
  std::vector<PcmBuffer> scheduled_;
  std::deque<std::function<void()>> pending_;
};

}  // namespace quarro::platform::audio
