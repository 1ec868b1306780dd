// SDL2 playback in callback mode: the callback copies from the buffer queue and collects the completions of
// the buffers it finished, which run after the queue's lock is released.
#include "quarro/platform/audio/SdlAudioOutput.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>

namespace quarro::platform::audio {
namespace {

// SDL's subsystem counts are not guarded against threads of their own; outputs start on any queue.
std::mutex& subsystemMutex() {
  static std::mutex m;
  return m;
}

// SDL keeps state per calling thread (its error text) and frees it by itself only for threads it started.
// Outputs are driven from our own queues' threads, which hand SDL's state back when they end.
void releaseSdlThreadStateAtThreadEnd() {
  thread_local struct Release {
    ~Release() { SDL_TLSCleanup(); }
  } release;
  (void)release;
}

// About 5 ms at 48 kHz per callback: short enough that the output adds little to the stream's latency.
constexpr Uint16 kDeviceFrames = 256;

struct Queued {
  PcmBuffer buffer;
  std::size_t offset = 0;  // samples already copied
  std::function<void()> played;
};

}  // namespace

struct SdlAudioOutput::State {
  std::optional<std::string> initError;
  std::mutex control;  // serialises start and stop, which owners may call from two queues
  std::atomic<SDL_AudioDeviceID> device{0};
  AudioFormat format;
  std::mutex mutex;  // guards `queue`
  std::deque<Queued> queue;

  static void fill(void* userdata, Uint8* stream, int length) {
    auto& s = *static_cast<State*>(userdata);
    auto* out = reinterpret_cast<float*>(stream);
    std::size_t wanted = static_cast<std::size_t>(length) / sizeof(float);
    std::vector<std::function<void()>> finished;
    {
      std::lock_guard lock(s.mutex);
      while (wanted > 0 && !s.queue.empty()) {
        Queued& q = s.queue.front();
        const std::size_t n = std::min(wanted, q.buffer.samples.size() - q.offset);
        std::memcpy(out, q.buffer.samples.data() + q.offset, n * sizeof(float));
        out += n;
        wanted -= n;
        q.offset += n;
        if (q.offset == q.buffer.samples.size()) {
          if (q.played) finished.push_back(std::move(q.played));
          s.queue.pop_front();
        }
      }
    }
    std::fill(out, out + wanted, 0.0f);
    for (auto& played : finished) played();
  }
};

SdlAudioOutput::SdlAudioOutput() : state_(std::make_unique<State>()) {
  releaseSdlThreadStateAtThreadEnd();
  std::lock_guard lock(subsystemMutex());
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) state_->initError = SDL_GetError();
}

SdlAudioOutput::~SdlAudioOutput() {
  releaseSdlThreadStateAtThreadEnd();
  stop();
  std::lock_guard lock(subsystemMutex());
  if (!state_->initError) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::expected<void, AudioError> SdlAudioOutput::start(AudioFormat format) {
  if (state_->initError) return std::unexpected(AudioError{*state_->initError});
  releaseSdlThreadStateAtThreadEnd();
  std::lock_guard control(state_->control);
  closeLocked();
  SDL_AudioSpec want{};
  want.freq = format.sampleRate;
  want.format = AUDIO_F32SYS;
  want.channels = static_cast<Uint8>(format.channels);
  want.samples = kDeviceFrames;
  want.callback = &State::fill;
  want.userdata = state_.get();
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to whatever the device takes, so buffers stay in our format.
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) return std::unexpected(AudioError{SDL_GetError()});
  state_->device = device;
  state_->format = format;
  SDL_PauseAudioDevice(device, 0);
  return {};
}

void SdlAudioOutput::stop() {
  releaseSdlThreadStateAtThreadEnd();
  std::lock_guard control(state_->control);
  closeLocked();
}

void SdlAudioOutput::closeLocked() {
  if (state_->device == 0) return;
  // Returns once SDL's audio thread has ended, so no callback runs after this.
  SDL_CloseAudioDevice(state_->device);
  state_->device = 0;
  std::lock_guard lock(state_->mutex);
  state_->queue.clear();
}

bool SdlAudioOutput::isRunning() const {
  return state_->device != 0;
}

void SdlAudioOutput::schedule(PcmBuffer buffer, std::function<void()> played) {
  if (state_->device == 0 || buffer.samples.empty()) return;
  std::lock_guard lock(state_->mutex);
  state_->queue.push_back({std::move(buffer), 0, std::move(played)});
}

}  // namespace quarro::platform::audio
