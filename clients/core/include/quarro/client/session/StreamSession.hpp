// Runs one stream session against a streaming host: brings it up in named stages on a thread of its own,
// then answers statistics and forwards input, clipboard text and IDR requests until it is stopped.
#pragma once

#include <memory>
#include <string>

#include "quarro/client/IStreamListener.hpp"
#include "quarro/client/SessionConfig.hpp"
#include "quarro/client/session/ITransportFactory.hpp"
#include "quarro/client/session/SessionStats.hpp"

namespace quarro::client {

class StreamSession {
 public:
  // Termination code of every early end of a session.
  static constexpr int kTerminationCode = static_cast<int>(0x80030023u);

  StreamSession();
  ~StreamSession();
  StreamSession(const StreamSession&) = delete;
  StreamSession& operator=(const StreamSession&) = delete;

  void setTransportFactory(net::ITransportFactory* factory);
  void start(const SessionConfig& config, IStreamListener* listener);
  void stop();
  SessionStats stats() const;

  void sendMouseMove(int dx, int dy);
  void sendMouseMoveAbs(int x, int y, int refWidth, int refHeight);
  void sendMouseButton(int button, bool down);
  void sendScroll(int amount);
  void sendHScroll(int amount);
  void sendKey(int key, bool down, int modifiers);
  void sendText(const std::string& utf8);
  void sendController(int number, int activeMask, int buttons, int leftTrigger, int rightTrigger, int lx,
                      int ly, int rx, int ry);
  void sendControllerArrival(int number, int type, int capabilities, int supportedButtons);
  void sendTouch(int eventType, int pointerId, float x, float y, float pressure);
  void sendPen(int eventType, int toolType, int buttons, float x, float y, float pressure, int rotation,
               int tilt);
  bool penTouchSupported() const;

  void sendClipboardText(const std::string& text);
  void requestIdr();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarro::client
