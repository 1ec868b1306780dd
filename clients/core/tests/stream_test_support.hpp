// Shared helpers of the stream core's tests: a recording listener and an in-memory datagram transport.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quarro/client/IStreamListener.hpp"
#include "quarro/client/net/transport/IDatagramTransport.hpp"

namespace quarro::client::testing {

// Gives stream tests a listener that notes what the stream reports and a transport that does
// nothing by itself. `StreamRecorder` turns stage and connection callbacks into short text events,
// in order, and keeps log lines, video units and audio formats in lists of their own, guarded by
// one mutex. `ManualDatagramTransport` stores sent bytes, jobs, timers and the receive handler in
// a `Shared` the test owns, and the test runs them when it chooses. That part has no lock, so it
// must be used by one thread at a time.
struct RecordedUnit {
  std::vector<std::uint8_t> bytes;
  int frameType = 0;
  std::uint32_t frameNumber = 0;
  std::uint64_t ptsUs = 0;
  int codec = 0;
};

class StreamRecorder : public IStreamListener {
 public:
  std::vector<std::string> events() const {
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
  std::vector<RecordedUnit> units() const {
    std::lock_guard lock(mutex_);
    return units_;
  }
  std::vector<std::array<int, 3>> audio() const {
    std::lock_guard lock(mutex_);
    return audio_;
  }
  bool hasLog(const std::string& line) const {
    for (const auto& l : logs()) {
      if (l == line) return true;
    }
    return false;
  }
  static bool waitFor(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  void onStageStarting(const std::string& s) override { add("start " + s); }
  void onStageComplete(const std::string& s) override { add("done " + s); }
  void onStageFailed(const std::string& s, int code) override {
    add("fail " + s + " " + std::to_string(code));
  }
  void onConnectionStarted() override { add("connected"); }
  void onConnectionTerminated(int code) override {
    // Both lists change under one lock. Calling `add` here would lock the same mutex again and
    // deadlock.
    std::lock_guard lock(mutex_);
    terminations_.push_back(code);
    events_.push_back("terminated " + std::to_string(code));
  }
  void onConnectionStatusUpdate(int) override {}
  void onLog(const std::string& line) override {
    std::lock_guard lock(mutex_);
    logs_.push_back(line);
  }
  void onVideoDecodeUnit(const VideoDecodeUnit& u) override {
    std::lock_guard lock(mutex_);
    // The bytes are copied because `u` only points at them; the record must stay readable after
    // the callback returns.
    units_.push_back(
        {std::vector<std::uint8_t>(u.data, u.data + u.size), u.frameType, u.frameNumber, u.ptsUs, u.codec});
  }
  void onAudioFrame(const AudioFrame& f) override {
    std::lock_guard lock(mutex_);
    // Keeps the shape of a frame, not its samples: 240 samples of stereo at 48000 become {240, 2,
    // 48000}.
    audio_.push_back({f.sampleCount, f.channels, f.sampleRate});
  }
  void onRumble(int, int, int) override {}
  void onCursorShape(const CursorShape&) override {}
  void onClipboardText(const std::string&) override {}

 private:
  void add(std::string e) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(e));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<std::string> logs_;
  std::vector<int> terminations_;
  std::vector<RecordedUnit> units_;
  std::vector<std::array<int, 3>> audio_;
};

// Runs posted work and timers only when the test says so; records what was sent.
class ManualDatagramTransport : public net::IDatagramTransport {
 public:
  // Must outlive the transport, which holds only a reference to it.
  struct Shared {
    std::vector<std::vector<std::uint8_t>> sent;
    std::vector<Job> posted;
    std::vector<Job> timers;
    DatagramHandler handler;
    bool openResult = true;
    bool closed = false;
  };
  explicit ManualDatagramTransport(Shared& shared) : s_(shared) {}
  bool open(const std::string&, std::uint16_t) override { return s_.openResult; }
  void close() override { s_.closed = true; }
  void send(const std::uint8_t* data, std::size_t length) override {
    s_.sent.emplace_back(data, data + length);
  }
  void setOnDatagram(DatagramHandler handler) override { s_.handler = std::move(handler); }
  std::uint64_t scheduleEvery(std::chrono::milliseconds, Job job) override {
    s_.timers.push_back(std::move(job));
    // The id is the count after adding: the first timer gets 1, at index 0 in `timers`.
    return s_.timers.size();
  }
  // Leaves the job in `timers`, so ids keep matching their places and a test can still run it.
  void cancelTimer(std::uint64_t) override {}
  void post(Job job) override { s_.posted.push_back(std::move(job)); }
  void setOnState(StateHandler) override {}

  static void runPosted(Shared& s) {
    // Moved out first, since a job may post again: that one lands in `posted` for the next call
    // instead of growing the list being walked.
    auto jobs = std::move(s.posted);
    s.posted.clear();
    for (auto& j : jobs) j();
  }

 private:
  Shared& s_;
};

}  // namespace quarro::client::testing
