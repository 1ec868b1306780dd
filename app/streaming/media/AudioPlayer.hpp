// Plays the stream's decoded sound: interleaved 16-bit frames from the facade's audio queue, converted to
// float in the output's channel order (2, 6 or 8 channels; any other count mixed down to stereo), with at
// most 12 buffers waiting so the sound never lags far behind the picture.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "quarro/platform/audio/AudioOutput.hpp"

namespace quarro::app {

class AudioPlayer {
 public:
  using OutputFactory = std::function<std::shared_ptr<platform::audio::AudioOutput>()>;
  static constexpr int maxPendingFrames = 12;

  // Plays at `sampleRate` through outputs made by `makeOutput` (SDL's default device when empty).
  explicit AudioPlayer(double sampleRate, OutputFactory makeOutput = {});
  ~AudioPlayer();
  AudioPlayer(const AudioPlayer&) = delete;
  AudioPlayer& operator=(const AudioPlayer&) = delete;

  // Main thread; the output itself is made on the player's setup queue and opened by the first frame.
  void start();
  // Any thread (the facade's audio queue): `sampleCount` samples per channel of `channels` interleaved
  // channels. The frame's own rate is not looked at; frames play at the player's rate.
  void enqueue(std::span<const std::uint8_t> pcm, int sampleCount, int channels, int sampleRate);
  // Main thread; the output is stopped and released on the setup queue.
  void stop();

  // Buffers handed to the output and not played yet.
  int pending() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quarro::app
