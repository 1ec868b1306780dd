// A stream listener for tests that records every callback under a lock and can wait for one.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quarro/client/IStreamListener.hpp"

namespace quarro::client::testing {

// Keeps what a client under test reports, so a test can compare it later. Terminations, statuses,
// logs, rumbles, cursor shapes and clipboard texts go through `record`, which appends to one
// vector per kind under a single mutex; the stage, start, video and audio callbacks do nothing.
// Accessors hand out copies taken under that mutex, so a test may read while another thread still
// reports. `waitFor` can poll a condition built on them, since it holds no lock itself.
class RecordingListener : public IStreamListener {
 public:
  struct Cursor {
    std::vector<std::uint8_t> pixels;
    int width, height, hotspotX, hotspotY;
    bool hasImage;
  };

  std::vector<std::string> logs() const {
    std::lock_guard lock(mutex_);
    return logs_;
  }
  std::vector<int> terminations() const {
    std::lock_guard lock(mutex_);
    return terminations_;
  }
  std::vector<int> statuses() const {
    std::lock_guard lock(mutex_);
    return statuses_;
  }
  std::vector<std::array<int, 3>> rumbles() const {
    std::lock_guard lock(mutex_);
    return rumbles_;
  }
  std::vector<Cursor> cursors() const {
    std::lock_guard lock(mutex_);
    return cursors_;
  }
  std::vector<std::string> clipboards() const {
    std::lock_guard lock(mutex_);
    return clipboards_;
  }

  bool hasLog(const std::string& line) const {
    // Searches a copy, so the lock is free again before the first comparison. The whole line must
    // match, not a part of it.
    for (const auto& l : logs()) {
      if (l == line) return true;
    }
    return false;
  }

  // Waits until `done` holds or the time is over.
  static bool waitFor(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      // Tested only after `done` has failed, so even a zero timeout evaluates the condition once.
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  void onStageStarting(const std::string&) override {}
  void onStageComplete(const std::string&) override {}
  void onStageFailed(const std::string&, int) override {}
  void onConnectionStarted() override {}
  void onConnectionTerminated(int code) override {
    record([&] { terminations_.push_back(code); });
  }
  void onConnectionStatusUpdate(int status) override {
    record([&] { statuses_.push_back(status); });
  }
  void onLog(const std::string& line) override {
    record([&] { logs_.push_back(line); });
  }
  void onVideoDecodeUnit(const VideoDecodeUnit&) override {}
  void onAudioFrame(const AudioFrame&) override {}
  void onRumble(int c, int l, int h) override {
    record([&] { rumbles_.push_back({c, l, h}); });
  }
  void onCursorShape(const CursorShape& s) override {
    Cursor c{{}, s.width, s.height, s.hotspotX, s.hotspotY, s.hasImage};
    // Four bytes a pixel: a 32 by 32 shape copies 4096. Owning the bytes keeps the record
    // independent of the caller's buffer, and a null pointer leaves them empty.
    if (s.pixels) c.pixels.assign(s.pixels, s.pixels + static_cast<std::size_t>(s.width) * s.height * 4);
    record([&] { cursors_.push_back(std::move(c)); });
  }
  void onClipboardText(const std::string& text) override {
    record([&] { clipboards_.push_back(text); });
  }

 private:
  template <typename F>
  void record(F f) {
    // Not recursive: `f` must only touch the vectors, as calling an accessor from it would
    // deadlock.
    std::lock_guard lock(mutex_);
    f();
  }

  mutable std::mutex mutex_;
  std::vector<std::string> logs_;
  std::vector<int> terminations_;
  std::vector<int> statuses_;
  std::vector<std::array<int, 3>> rumbles_;
  std::vector<Cursor> cursors_;
  std::vector<std::string> clipboards_;
};

}  // namespace quarro::client::testing
