// A stream listener for tests that records every callback under a lock and can wait for one.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quarro/client/IStreamListener.hpp"

namespace quarro::client::testing {

// Implements the stream listener by turning callbacks into entries in lists, so a test can run a
// stream on other threads and look at the outcome afterwards. Callbacks go through record(), which
// appends under one mutex, and the getters return copies taken under that same mutex. A test
// usually starts something, calls waitFor() with a condition built on the getters, then checks the
// copies.
struct RecordedUnit {
  std::vector<std::uint8_t> bytes;
  int frameType = 0;
  std::uint32_t frameNumber = 0;
  std::uint64_t ptsUs = 0;
  int codec = 0;
};

class RecordingListener : public IStreamListener {
 public:
  struct Cursor {
    std::vector<std::uint8_t> pixels;
    int width, height, hotspotX, hotspotY;
    bool hasImage;
  };

  // Stages, connection start and termination, as "start X", "done X", "fail X code", "connected",
  // "terminated code".
  std::vector<std::string> events() const {
    // The returned copy is built before the guard is destroyed, so the caller gets a complete
    // snapshot that later callbacks can't change. The other getters rely on the same order.
    std::lock_guard lock(mutex_);
    return events_;
  }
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
  std::vector<RecordedUnit> units() const {
    std::lock_guard lock(mutex_);
    return units_;
  }
  // Sample count, channels and sample rate of each frame.
  std::vector<std::array<int, 3>> audio() const {
    std::lock_guard lock(mutex_);
    return audio_;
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
    // Searches a copy from logs(), so the lock is free during the comparison. The whole line must
    // match; a fragment isn't found.
    for (const auto& l : logs()) {
      if (l == line) return true;
    }
    return false;
  }

  // Waits until `done` holds or the time is over.
  static bool waitFor(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the deadline, so even a zero timeout checks it once. It runs
    // without the mutex held, which lets it call the getters.
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  void onStageStarting(const std::string& s) override {
    record([&] { events_.push_back("start " + s); });
  }
  void onStageComplete(const std::string& s) override {
    record([&] { events_.push_back("done " + s); });
  }
  void onStageFailed(const std::string& s, int code) override {
    record([&] { events_.push_back("fail " + s + " " + std::to_string(code)); });
  }
  void onConnectionStarted() override {
    record([&] { events_.push_back("connected"); });
  }
  void onConnectionTerminated(int code) override {
    // Both lists change under one lock, so a test that has seen the code in terminations() will
    // also find it in events().
    record([&] {
      terminations_.push_back(code);
      events_.push_back("terminated " + std::to_string(code));
    });
  }
  void onConnectionStatusUpdate(int status) override {
    record([&] { statuses_.push_back(status); });
  }
  void onLog(const std::string& line) override {
    record([&] { logs_.push_back(line); });
  }
  void onVideoDecodeUnit(const VideoDecodeUnit& u) override {
    // Copies the bytes, so the record doesn't depend on how long the caller keeps its buffer.
    RecordedUnit unit{std::vector<std::uint8_t>(u.data, u.data + u.size), u.frameType, u.frameNumber, u.ptsUs,
                      u.codec};
    record([&] { units_.push_back(std::move(unit)); });
  }
  void onAudioFrame(const AudioFrame& f) override {
    record([&] { audio_.push_back({f.sampleCount, f.channels, f.sampleRate}); });
  }
  void onRumble(int c, int l, int h) override {
    record([&] { rumbles_.push_back({c, l, h}); });
  }
  void onCursorShape(const CursorShape& s) override {
    Cursor c{{}, s.width, s.height, s.hotspotX, s.hotspotY, s.hasImage};
    // Null pixels leave the vector empty, while hasImage is kept as reported. Otherwise four bytes
    // per pixel are copied: 32 x 32 gives 4096. The cast comes first so the product is computed in
    // size_t, not int.
    if (s.pixels) c.pixels.assign(s.pixels, s.pixels + static_cast<std::size_t>(s.width) * s.height * 4);
    record([&] { cursors_.push_back(std::move(c)); });
  }
  void onClipboardText(const std::string& text) override {
    record([&] { clipboards_.push_back(text); });
  }

 private:
  template <typename F>
  void record(F f) {
    // The mutex isn't recursive, so f must not call a getter or record() again; that would lock it
    // twice on the same thread.
    std::lock_guard lock(mutex_);
    f();
  }

  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<std::string> logs_;
  std::vector<int> terminations_;
  std::vector<int> statuses_;
  std::vector<RecordedUnit> units_;
  std::vector<std::array<int, 3>> audio_;
  std::vector<std::array<int, 3>> rumbles_;
  std::vector<Cursor> cursors_;
  std::vector<std::string> clipboards_;
};

}  // namespace quarro::client::testing
