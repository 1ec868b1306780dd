// The player's set-up (an output in the frames' channel count, with SDL's channel order) and the per-frame
// conversion with its pending-buffer bound. Outputs are made and released on a setup queue of their own so
// the main thread never waits for the audio device.
#include "streaming/media/AudioPlayer.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "quarro/platform/audio/ChannelLayout.hpp"
#include "quarro/platform/audio/SdlAudioOutput.hpp"
#include "quarro/platform/dispatch/SerialQueue.hpp"

namespace quarro::app {
namespace {

using platform::audio::AudioFormat;
using platform::audio::AudioOutput;
using platform::audio::PcmBuffer;
using platform::audio::Speaker;

platform::dispatch::SerialQueue& setupQueue() {
  static platform::dispatch::SerialQueue queue("app.quarro.audio-player-setup");
  return queue;
}

// The speaker each channel of the host's frames is for: its 5.1 frames carry the centre before the
// surround pair and the low-frequency channel last, and its 7.1 frames add the rear pair before it.
std::vector<Speaker> hostOrder(int channels) {
  using enum Speaker;
  switch (channels) {
    case 6:
      return {frontLeft, frontRight, frontCenter, sideLeft, sideRight, lowFrequency};
    case 8:
      return {frontLeft, frontRight, frontCenter, sideLeft, sideRight, backLeft, backRight, lowFrequency};
    default:
      return {frontLeft, frontRight};
  }
}

// For each output channel, the host channel that feeds it; none for stereo, which needs no reordering.
std::optional<std::vector<int>> remapFor(int channels) {
  if (channels == 2) return std::nullopt;
  const auto device = platform::audio::channelLayout(channels);
  const auto host = hostOrder(channels);
  std::vector<int> remap;
  for (Speaker speaker : device)
    remap.push_back(static_cast<int>(std::find(host.begin(), host.end(), speaker) - host.begin()));
  return remap;
}

}  // namespace

struct AudioPlayer::State : std::enable_shared_from_this<AudioPlayer::State> {
  double sampleRate = 48000;
  OutputFactory makeOutput;

  std::mutex nodesLock;  // guards the fields below up to `pendingLock`
  std::shared_ptr<AudioOutput> output;
  bool started = false;
  std::optional<AudioFormat> format;
  int channels = 0;  // channel count of the frames the output is set up for; 0 = not set up
  int outChannels = 0;
  std::optional<std::vector<int>> remap;

  std::mutex pendingLock;
  int pending = 0;

  std::shared_ptr<AudioOutput> outputLocked() {
    if (!output) output = makeOutput();
    return output;
  }

  // Opens the output for frames of `frameChannels` channels; false leaves the frame unplayed.
  bool configure(int frameChannels) {
    std::shared_ptr<AudioOutput> out;
    {
      std::lock_guard lock(nodesLock);
      if (!started) return false;
      out = outputLocked();
    }
    if (!out) return false;
    if (out->isRunning()) out->stop();

    const bool layout = !platform::audio::channelLayout(frameChannels).empty();
    int outCount = layout ? frameChannels : 2;
    auto opened = out->start({static_cast<int>(sampleRate), outCount});
    if (!opened && outCount != 2) {
      // A device that cannot take the layout still plays it mixed down to stereo.
      outCount = 2;
      opened = out->start({static_cast<int>(sampleRate), 2});
    }
    if (!opened) return false;

    {
      std::lock_guard lock(nodesLock);
      format = AudioFormat{static_cast<int>(sampleRate), outCount};
      channels = frameChannels;
      outChannels = outCount;
      remap = outCount == frameChannels ? remapFor(frameChannels) : std::nullopt;
    }
    std::lock_guard lock(pendingLock);
    pending = 0;
    return true;
  }
};

AudioPlayer::AudioPlayer(double sampleRate, OutputFactory makeOutput) : state_(std::make_shared<State>()) {
  state_->sampleRate = sampleRate;
  state_->makeOutput =
      makeOutput ? std::move(makeOutput)
                 : OutputFactory([] { return std::make_shared<platform::audio::SdlAudioOutput>(); });
}

AudioPlayer::~AudioPlayer() {
  stop();
}

void AudioPlayer::start() {
  {
    std::lock_guard lock(state_->nodesLock);
    if (state_->started) return;
    state_->started = true;
  }
  setupQueue().async([state = state_] {
    std::lock_guard lock(state->nodesLock);
    if (state->started) state->outputLocked();
  });
}

void AudioPlayer::enqueue(std::span<const std::uint8_t> pcm, int sampleCount, int channels,
                          int /*sampleRate*/) {
  State& s = *state_;
  int configured;
  {
    std::lock_guard lock(s.nodesLock);
    if (!s.started || sampleCount < 1 || channels < 1) return;
    configured = s.channels;
  }
  if (channels != configured && !s.configure(channels)) return;

  std::shared_ptr<AudioOutput> out;
  int outChannels;
  std::optional<std::vector<int>> remap;
  {
    std::lock_guard lock(s.nodesLock);
    if (!s.format || !s.output || s.channels != channels) return;
    out = s.output;
    outChannels = s.outChannels;
    remap = s.remap;
  }
  const std::size_t needed = static_cast<std::size_t>(sampleCount) * static_cast<std::size_t>(channels);
  // A frame shorter than it says is dropped rather than played as noise.
  if (pcm.size() < needed * sizeof(std::int16_t)) return;
  {
    std::lock_guard lock(s.pendingLock);
    if (s.pending >= maxPendingFrames) return;
  }

  std::vector<std::int16_t> in(needed);
  std::memcpy(in.data(), pcm.data(), needed * sizeof(std::int16_t));
  PcmBuffer buffer(outChannels, sampleCount);
  constexpr float scale = 1.0f / 32768.0f;
  if (channels == outChannels) {
    for (int n = 0; n < sampleCount; ++n)
      for (int k = 0; k < outChannels; ++k) {
        const int r = remap ? (*remap)[static_cast<std::size_t>(k)] : k;
        buffer.at(n, k) = in[static_cast<std::size_t>(n * channels + r)] * scale;
      }
  } else {
    // Even channels to the left, odd ones to the right.
    const float m = static_cast<float>(std::max(1, (channels + 1) / 2));
    for (int n = 0; n < sampleCount; ++n) {
      float left = 0;
      float right = 0;
      for (int c = 0; c < channels; ++c) {
        const float v = in[static_cast<std::size_t>(n * channels + c)] * scale;
        (c % 2 == 0 ? left : right) += v;
      }
      buffer.at(n, 0) = left / m;
      buffer.at(n, 1) = right / m;
    }
  }

  {
    std::lock_guard lock(s.pendingLock);
    ++s.pending;
  }
  out->schedule(std::move(buffer), [weak = state_->weak_from_this()] {
    if (auto state = weak.lock()) {
      std::lock_guard lock(state->pendingLock);
      state->pending = std::max(0, state->pending - 1);
    }
  });
}

void AudioPlayer::stop() {
  std::shared_ptr<AudioOutput> out;
  {
    std::lock_guard lock(state_->nodesLock);
    if (!state_->started) return;
    out = std::move(state_->output);
    state_->output.reset();
    state_->started = false;
    state_->format.reset();
    state_->channels = 0;
    state_->outChannels = 0;
    state_->remap.reset();
  }
  {
    std::lock_guard lock(state_->pendingLock);
    state_->pending = 0;
  }
  if (out)
    setupQueue().async([out = std::move(out)] {
      if (out->isRunning()) out->stop();
    });
}

int AudioPlayer::pending() const {
  std::lock_guard lock(state_->pendingLock);
  return state_->pending;
}

}  // namespace quarro::app
