// Where the stream view and the gamepad observer send the user's input for the streaming host. Sending is
// fire-and-forget: without a session the input is dropped and nothing reports it.
#pragma once

#include <optional>
#include <string>

namespace quarro::app {

class StreamInputSink {
 public:
  virtual ~StreamInputSink() = default;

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

}  // namespace quarro::app
