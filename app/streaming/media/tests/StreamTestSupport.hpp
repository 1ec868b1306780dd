// Doubles and helpers of the stream tests: a clipboard in memory, a facade session that records what it is
// asked to do, and running the main executor until something holds.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/ui/Clipboard.hpp"

#include "streaming/media/FacadeSession.hpp"

namespace quarro::app::streamtest {

// Test doubles that take the place of the desktop clipboard and the facade, so a test can drive
// the stream's code and then look at what it did. A SessionRecorder's factory gives the code under
// test a forwarding handle, and each call on that handle ends as one text line in a
// RecordingSession the recorder also holds. Tests feed the other direction through userCopies(),
// setStats() and the session's listener. Both doubles guard their state with a mutex, and
// driveUntil() turns the executor while a test waits for a result.
class MemoryPasteboard final : public platform::ui::Clipboard {
 public:
  std::optional<std::string> text() const override {
    std::lock_guard lock(mutex_);
    return text_;
  }
  // Each write moves the change count, even when the text is the same as before. Only this path
  // raises `writes`, so a test can tell the stream's writes from userCopies(), which moves the
  // count alone.
  void setText(const std::string& text) override {
    std::lock_guard lock(mutex_);
    text_ = text;
    ++count_;
    ++writes;
  }
  std::int64_t changeCount() const override {
    std::lock_guard lock(mutex_);
    return count_;
  }
  // What the user does: copies text, or something that is not text.
  void userCopies(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
    ++count_;
  }
  int writes = 0;  // writes by the stream

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> text_;
  std::int64_t count_ = 0;
};

// Records every call in order as one line; stop() may run on the teardown queue.
class RecordingSession final : public FacadeSession {
 public:
  // The listener is held weakly, so a recorded session never keeps it alive after its owner lets
  // go.
  explicit RecordingSession(std::weak_ptr<bridge::QuarroStreamListener> l) : listener(std::move(l)) {}

  void start(const bridge::QuarroStreamConfig& c) override {
    // Stored before "start" is added under the mutex: a test that has seen that line in calls()
    // can read the whole config.
    config = c;
    add("start");
  }
  void stop() override { add("stop"); }
  // Leaves no line in the record, so polling for statistics does not disturb the expected order of
  // calls.
  bridge::QuarroStreamStats stats() const override {
    std::lock_guard lock(mutex_);
    return nextStats;
  }
  void requestIdr() override { add("idr"); }
  void sendKey(int key, bool down, int modifiers) override {
    // sendKey(65, true, 2) is recorded as "key 65 down 2".
    add("key " + std::to_string(key) + (down ? " down " : " up ") + std::to_string(modifiers));
  }
  void sendMouseMove(int dx, int dy) override {
    add("move " + std::to_string(dx) + "," + std::to_string(dy));
  }
  void sendMouseMoveAbs(int x, int y, int w, int h) override {
    add("abs " + std::to_string(x) + "," + std::to_string(y) + " in " + std::to_string(w) + "x" +
        std::to_string(h));
  }
  void sendMouseButton(int button, bool down) override {
    add("button " + std::to_string(button) + (down ? " down" : " up"));
  }
  void sendScroll(int amount) override { add("scroll " + std::to_string(amount)); }
  void sendText(const std::optional<std::string>& t) override { add("text " + t.value_or("<none>")); }
  void sendClipboardText(const std::optional<std::string>& t) override {
    add("clipboard " + t.value_or("<none>"));
  }
  void sendControllerArrival(int number, int type, int capabilities, int supported) override {
    add("arrival " + std::to_string(number) + " type " + std::to_string(type) + " caps " +
        std::to_string(capabilities) + " buttons " + std::to_string(supported));
  }
  void sendController(int number, int mask, int buttons, int lt, int rt, int lx, int ly, int rx,
                      int ry) override {
    add("pad " + std::to_string(number) + " mask " + std::to_string(mask) + " buttons " +
        std::to_string(buttons) + " lt " + std::to_string(lt) + " rt " + std::to_string(rt) + " l " +
        std::to_string(lx) + "," + std::to_string(ly) + " r " + std::to_string(rx) + "," +
        std::to_string(ry));
  }

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  int count(const std::string& prefix) const {
    int n = 0;
    // rfind from position 0 matches only at the start of a line. A short prefix takes in more:
    // "key 6" also counts "key 65 down 0", and an empty prefix counts every call.
    for (const auto& c : calls()) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  void setStats(bridge::QuarroStreamStats s) {
    std::lock_guard lock(mutex_);
    nextStats = s;
  }

  std::weak_ptr<bridge::QuarroStreamListener> listener;
  bridge::QuarroStreamConfig config;

 private:
  // Takes the mutex itself, and the mutex is not recursive, so no caller may hold it already.
  void add(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  bridge::QuarroStreamStats nextStats;
};

// Makes recording sessions and keeps them (the controller drops its own at teardown).
struct SessionRecorder {
  std::vector<std::shared_ptr<RecordingSession>> sessions;

  FacadeSessionFactory factory() {
    // The returned function captures this recorder by address, so the recorder must stay in place
    // for as long as the function may be called.
    return [this](std::weak_ptr<bridge::QuarroStreamListener> listener) -> std::unique_ptr<FacadeSession> {
      auto session = std::make_shared<RecordingSession>(std::move(listener));
      sessions.push_back(session);
      // The controller owns a forwarding handle; the recorder keeps the session to look at it later.
      struct Handle final : FacadeSession {
        std::shared_ptr<RecordingSession> s;
        void start(const bridge::QuarroStreamConfig& c) override { s->start(c); }
        void stop() override { s->stop(); }
        bridge::QuarroStreamStats stats() const override { return s->stats(); }
        void requestIdr() override { s->requestIdr(); }
        void sendKey(int k, bool d, int m) override { s->sendKey(k, d, m); }
        void sendMouseMove(int x, int y) override { s->sendMouseMove(x, y); }
        void sendMouseMoveAbs(int x, int y, int w, int h) override { s->sendMouseMoveAbs(x, y, w, h); }
        void sendMouseButton(int b, bool d) override { s->sendMouseButton(b, d); }
        void sendScroll(int a) override { s->sendScroll(a); }
        void sendText(const std::optional<std::string>& t) override { s->sendText(t); }
        void sendClipboardText(const std::optional<std::string>& t) override { s->sendClipboardText(t); }
        void sendControllerArrival(int n, int t, int c, int b) override {
          s->sendControllerArrival(n, t, c, b);
        }
        void sendController(int n, int m, int b, int lt, int rt, int lx, int ly, int rx, int ry) override {
          s->sendController(n, m, b, lt, rt, lx, ly, rx, ry);
        }
      };
      auto handle = std::make_unique<Handle>();
      // Shared ownership: destroying the handle leaves the session and its recorded calls with the
      // recorder.
      handle->s = session;
      return handle;
    };
  }
  // Needs at least one session made by the factory, since back() on an empty vector is undefined.
  RecordingSession& last() { return *sessions.back(); }
  // The listener of the latest session, as the facade would call it.
  std::shared_ptr<bridge::QuarroStreamListener> listener() { return sessions.back()->listener.lock(); }
};

// Runs the executor until `done()` holds; false when it never did within the limit.
inline bool driveUntil(platform::dispatch::MainExecutor& main, const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds{20}) {
  const auto giveUp = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // Tested after done(), so a condition that already holds returns true even with a limit of
    // zero.
    if (std::chrono::steady_clock::now() >= giveUp) return false;
    // Short turns of 5 ms let done() be asked again soon, even when its answer changes on another
    // thread. The deadline is real time; a virtual clock does not advance here.
    main.runUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds{5});
  }
  return true;
}

}  // namespace quarro::app::streamtest
