// Input forwarding to the session of the moment.
#include "streaming/media/StreamInputForwarder.hpp"

namespace quarro::app {

StreamInputForwarder::StreamInputForwarder(std::shared_ptr<platform::ui::Clipboard> clipboard)
    : clipboard_(std::move(clipboard)) {}

// A null session is valid and makes each send drop its input until the next one is set. Nothing is
// replayed to a new session.
void StreamInputForwarder::setSession(std::shared_ptr<FacadeSession> session) {
  std::lock_guard lock(mutex_);
  session_ = std::move(session);
}

// Returns a shared copy, so a session replaced by setSession() on another thread stays alive until
// the call being made on it ends. The lock covers only the copying and is not held during facade
// calls.
std::shared_ptr<FacadeSession> StreamInputForwarder::current() {
  std::lock_guard lock(mutex_);
  return session_;
}

// The pattern for each send below: take the session once, test that copy and call it. Calling
// current() twice could test one session and use another.
void StreamInputForwarder::sendKey(int key, bool down, int modifiers) {
  if (auto s = current()) s->sendKey(key, down, modifiers);
}
void StreamInputForwarder::sendMouseMove(int dx, int dy) {
  if (auto s = current()) s->sendMouseMove(dx, dy);
}
void StreamInputForwarder::sendMouseMoveAbs(int x, int y, int refWidth, int refHeight) {
  if (auto s = current()) s->sendMouseMoveAbs(x, y, refWidth, refHeight);
}
void StreamInputForwarder::sendMouseButton(int button, bool down) {
  if (auto s = current()) s->sendMouseButton(button, down);
}
void StreamInputForwarder::sendScroll(int amount) {
  if (auto s = current()) s->sendScroll(amount);
}
void StreamInputForwarder::sendText(const std::optional<std::string>& text) {
  if (auto s = current()) s->sendText(text);
}
void StreamInputForwarder::sendClipboardText(const std::optional<std::string>& text) {
  if (auto s = current()) s->sendClipboardText(text);
}
// An arrival sent while there is no session is lost, since the forwarder keeps no record of
// controllers.
void StreamInputForwarder::sendControllerArrival(int number, int type, int capabilities,
                                                 int supportedButtons) {
  if (auto s = current()) s->sendControllerArrival(number, type, capabilities, supportedButtons);
}
void StreamInputForwarder::sendController(int number, int activeMask, int buttons, int leftTrigger,
                                          int rightTrigger, int lx, int ly, int rx, int ry) {
  if (auto s = current())
    s->sendController(number, activeMask, buttons, leftTrigger, rightTrigger, lx, ly, rx, ry);
}

}  // namespace quarro::app
