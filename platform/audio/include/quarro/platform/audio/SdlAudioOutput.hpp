// The audio output over SDL2: the default device opened in float format, fed from a queue of buffers by
// SDL's audio thread. Each output holds a reference to SDL's audio subsystem while it exists.
#pragma once

#include <memory>

#include "quarro/platform/audio/AudioOutput.hpp"

namespace quarro::platform::audio {

class SdlAudioOutput final : public AudioOutput {
 public:
  SdlAudioOutput();
  ~SdlAudioOutput() override;
  SdlAudioOutput(const SdlAudioOutput&) = delete;
  SdlAudioOutput& operator=(const SdlAudioOutput&) = delete;

  std::expected<void, AudioError> start(AudioFormat format) override;
  void stop() override;
  bool isRunning() const override;
  void schedule(PcmBuffer buffer, std::function<void()> played) override;

  struct State;

 private:
  void closeLocked();
  std::unique_ptr<State> state_;
};

}  // namespace quarro::platform::audio
