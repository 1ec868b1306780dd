// The stream controller's one input sink: forwards every event to the facade session of the current attempt
// (none while reconnecting or stopped) and holds the stream's clipboard.
#pragma once

#include <memory>
#include <mutex>

#include "streaming/media/FacadeSession.hpp"
#include "streaming/media/StreamClipboard.hpp"
#include "streaming/media/StreamInputSink.hpp"

namespace quarro::app {

class StreamInputForwarder final : public StreamInputSink {
 public:
  explicit StreamInputForwarder(std::shared_ptr<platform::ui::Clipboard> clipboard);

  // Set at each launch and cleared at teardown by the controller.
  void setSession(std::shared_ptr<FacadeSession> session);
  StreamClipboard& clipboard() noexcept { return clipboard_; }

  void sendKey(int key, bool down, int modifiers) override;
  void sendMouseMove(int dx, int dy) override;
  void sendMouseMoveAbs(int x, int y, int refWidth, int refHeight) override;
  void sendMouseButton(int button, bool down) override;
  void sendScroll(int amount) override;
  void sendText(const std::optional<std::string>& text) override;
  void sendClipboardText(const std::optional<std::string>& text) override;
  void sendControllerArrival(int number, int type, int capabilities, int supportedButtons) override;
  void sendController(int number, int activeMask, int buttons, int leftTrigger, int rightTrigger, int lx,
                      int ly, int rx, int ry) override;

 private:
  // The session right now; facade calls are made on this copy, after the lock is released.
  std::shared_ptr<FacadeSession> current();

  std::mutex mutex_;
  std::shared_ptr<FacadeSession> session_;
  StreamClipboard clipboard_;
};

}  // namespace quarro::app
