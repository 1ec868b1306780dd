// The recording output of tests.
#include "quarro/platform/audio/RecordingAudioOutput.hpp"

namespace quarro::platform::audio {

// Plays nothing and keeps what it is given: start records the format, and schedule puts the buffer
// in a lasting list and its callback in a pending queue. Callbacks run only when play takes them
// from the front of that queue, on the thread that calls it. Stopping or starting again drops the
// pending ones uncalled, while the recorded formats and buffers stay.
std::expected<void, AudioError> RecordingAudioOutput::start(AudioFormat format) {
  std::lock_guard lock(mutex_);
  if (failNext_) {
    AudioError error{std::move(*failNext_)};
    failNext_.reset();
    running_ = false;
    return std::unexpected(std::move(error));
  }
  starts_.push_back(format);
  running_ = true;
  pending_.clear();
  return {};
}

void RecordingAudioOutput::stop() {
  std::lock_guard lock(mutex_);
  // Counts only a stop that ends a run, so two stops after one start add one.
  if (running_) ++stops_;
  running_ = false;
  pending_.clear();
}

bool RecordingAudioOutput::isRunning() const {
  std::lock_guard lock(mutex_);
  return running_;
}

void RecordingAudioOutput::schedule(PcmBuffer buffer, std::function<void()> played) {
  std::lock_guard lock(mutex_);
  if (!running_) return;
  scheduled_.push_back(std::move(buffer));
  pending_.push_back(std::move(played));
}

void RecordingAudioOutput::failNextStart(std::string message) {
  std::lock_guard lock(mutex_);
  failNext_ = std::move(message);
}

void RecordingAudioOutput::play(int count) {
  // Callbacks are moved out and run after the mutex is released, so one may call schedule again;
  // what it adds waits for the next play.
  std::vector<std::function<void()>> done;
  {
    std::lock_guard lock(mutex_);
    for (; count > 0 && !pending_.empty(); --count) {
      done.push_back(std::move(pending_.front()));
      pending_.pop_front();
    }
  }
  for (auto& played : done)
    if (played) played();
}

std::vector<AudioFormat> RecordingAudioOutput::starts() const {
  std::lock_guard lock(mutex_);
  return starts_;
}

int RecordingAudioOutput::stops() const {
  std::lock_guard lock(mutex_);
  return stops_;
}

std::vector<PcmBuffer> RecordingAudioOutput::scheduled() const {
  std::lock_guard lock(mutex_);
  return scheduled_;
}

std::size_t RecordingAudioOutput::unplayed() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

}  // namespace quarro::platform::audio
