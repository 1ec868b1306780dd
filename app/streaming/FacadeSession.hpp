// What the stream controller and its input forwarder use of one facade session: start, stop, statistics,
// key-frame requests and input. The real one wraps QuarroStreamSession; tests drive doubles.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QuarroStreamConfig.hpp"
#include "QuarroStreamListener.hpp"
#include "QuarroStreamSession.hpp"
#include "QuarroStreamStats.hpp"

namespace quarro::app {

class FacadeSession {
 public:
  virtual ~FacadeSession() = default;

  virtual void start(const bridge::QuarroStreamConfig& config) = 0;
  // Blocks until the core's threads have ended: never on the main thread.
  virtual void stop() = 0;
  virtual bridge::QuarroStreamStats stats() const = 0;
  virtual void requestIdr() = 0;

  virtual void sendKey(int key, bool down, int modifiers) = 0;
  virtual void sendMouseMove(int dx, int dy) = 0;
  virtual void sendMouseMoveAbs(int x, int y, int refWidth, int refHeight) = 0;
  virtual void sendMouseButton(int button, bool down) = 0;
  virtual void sendScroll(int amount) = 0;
  virtual void sendText(const std::optional<std::string>& text) = 0;
  virtual void sendClipboardText(const std::optional<std::string>& text) = 0;
  virtual void sendControllerArrival(int number, int type, int capabilities, int supportedButtons) = 0;
  virtual void sendController(int number, int activeMask, int buttons, int leftTrigger, int rightTrigger,
                              int lx, int ly, int rx, int ry) = 0;
};

// Makes the session of one attempt around the controller's listener, which it must hold only weakly.
using FacadeSessionFactory =
    std::function<std::unique_ptr<FacadeSession>(std::weak_ptr<bridge::QuarroStreamListener>)>;

// The real facade: main-queue callbacks go through `mainQueue` (the main executor when empty).
std::unique_ptr<FacadeSession> makeBridgeFacadeSession(std::weak_ptr<bridge::QuarroStreamListener> listener,
                                                       bridge::QuarroStreamSession::MainQueue mainQueue = {});

}  // namespace quarro::app
