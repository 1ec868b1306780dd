// The facade session of the stream core behind the controller's interface.
#include "streaming/media/FacadeSession.hpp"

namespace quarro::app {
namespace {

// Passes each call straight to the session it owns, with no state, locking or checks of its own,
// so threading and ordering rules are those of the wrapped session.
class BridgeFacadeSession final : public FacadeSession {
 public:
  // The listener stays a weak pointer on its way through, so this wrapper does not keep the
  // controller's listener alive.
  BridgeFacadeSession(std::weak_ptr<bridge::QuarroStreamListener> listener,
                      bridge::QuarroStreamSession::MainQueue mainQueue)
      : session_(std::move(listener), std::move(mainQueue)) {}

  void start(const bridge::QuarroStreamConfig& config) override { session_.start(config); }
  void stop() override { session_.stop(); }
  bridge::QuarroStreamStats stats() const override { return session_.stats(); }
  void requestIdr() override { session_.requestIdr(); }
  void sendKey(int key, bool down, int modifiers) override { session_.sendKey(key, down, modifiers); }
  void sendMouseMove(int dx, int dy) override { session_.sendMouseMove(dx, dy); }
  void sendMouseMoveAbs(int x, int y, int refWidth, int refHeight) override {
    session_.sendMouseMoveAbs(x, y, refWidth, refHeight);
  }
  void sendMouseButton(int button, bool down) override { session_.sendMouseButton(button, down); }
  void sendScroll(int amount) override { session_.sendScroll(amount); }
  // The optional goes on as it is, which keeps missing text distinct from an empty string.
  void sendText(const std::optional<std::string>& text) override { session_.sendText(text); }
  void sendClipboardText(const std::optional<std::string>& text) override {
    session_.sendClipboardText(text);
  }
  void sendControllerArrival(int number, int type, int capabilities, int supportedButtons) override {
    session_.sendControllerArrival(number, type, capabilities, supportedButtons);
  }
  void sendController(int number, int activeMask, int buttons, int leftTrigger, int rightTrigger, int lx,
                      int ly, int rx, int ry) override {
    // All nine arguments are plain ints, so the compiler would not notice two of them swapped;
    // keep the order the same as in the signature.
    session_.sendController(number, activeMask, buttons, leftTrigger, rightTrigger, lx, ly, rx, ry);
  }

 private:
  // Held by value, so the session is destroyed together with this wrapper.
  bridge::QuarroStreamSession session_;
};

}  // namespace

// Callers see only the interface, as the concrete class is local to this file. The session is only
// constructed here; its configuration arrives later, with start.
std::unique_ptr<FacadeSession> makeBridgeFacadeSession(std::weak_ptr<bridge::QuarroStreamListener> listener,
                                                       bridge::QuarroStreamSession::MainQueue mainQueue) {
  return std::make_unique<BridgeFacadeSession>(std::move(listener), std::move(mainQueue));
}

}  // namespace quarro::app
