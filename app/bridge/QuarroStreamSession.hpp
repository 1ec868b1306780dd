// The one door between the user interface and the stream core: one session at a time, with start, stop,
// statistics and input. Callbacks reach the listener on three queues: decode units on
// "app.quarro.stream.video", audio frames on "app.quarro.stream.audio", everything else on the main queue.
// No decode unit waits for the listener longer than two frame intervals; past that, units are given up up
// to the next key frame and the host is asked for one (VideoUnitQueue).
// The listener is held weakly; callbacks that arrive after it is gone are dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QuarroStreamConfig.hpp"
#include "QuarroStreamListener.hpp"
#include "QuarroStreamStats.hpp"
#include "quarro/platform/dispatch/Clock.hpp"

namespace quarro::client {
class StreamSession;
class IStreamListener;
}  // namespace quarro::client

namespace quarro::bridge {

class QuarroStreamSession {
 public:
  using MainQueue = std::function<void(std::function<void()>)>;
  using Clock = platform::dispatch::Clock;

  // Main-queue work goes to the application's main executor unless `mainQueue` is given. `clock` tells how
  // long a decode unit has waited; it must outlive the session.
  explicit QuarroStreamSession(std::weak_ptr<QuarroStreamListener> listener, MainQueue mainQueue = {},
                               const Clock& clock = Clock::system());
  ~QuarroStreamSession();
  QuarroStreamSession(const QuarroStreamSession&) = delete;
  QuarroStreamSession& operator=(const QuarroStreamSession&) = delete;

  void start(const QuarroStreamConfig& config);
  // Blocks until the session is torn down; call it off the main thread.
  void stop();
  QuarroStreamStats stats() const;
  // Decode units waiting for the listener, and those given up so far because it fell behind.
  std::size_t videoUnitsWaiting() const;
  std::uint64_t videoUnitsDropped() const;
  bool penTouchSupported() const;

  void sendMouseMove(int dx, int dy);
  void sendMouseMoveAbs(int x, int y, int refWidth, int refHeight);
  void sendMouseButton(int button, bool down);
  void sendScroll(int amount);
  void sendHScroll(int amount);
  void sendKey(int key, bool down, int modifiers);
  void sendText(const std::optional<std::string>& text);
  void sendClipboardText(const std::optional<std::string>& text);
  void sendController(int number, int activeMask, int buttons, int leftTrigger, int rightTrigger, int lx,
                      int ly, int rx, int ry);
  void sendControllerArrival(int number, int type, int capabilities, int supportedButtons);
  void sendTouchEvent(int eventType, int pointerId, float x, float y, float pressure);
  void sendPenEvent(int eventType, int toolType, int buttons, float x, float y, float pressure, int rotation,
                    int tilt);
  // Asks the host for a key frame; requests between two sends of the control link go out as one.
  void requestIdr();

 private:
  // Declared first so it is destroyed last: no core thread can reach a destroyed bridge listener.
  std::unique_ptr<client::IStreamListener> listener_;
  std::unique_ptr<client::StreamSession> session_;
};

}  // namespace quarro::bridge
