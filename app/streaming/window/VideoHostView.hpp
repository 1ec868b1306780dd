// The input side of the stream view: turns the window's mouse, wheel and keys over the picture into input for
// the streaming host, hides the local cursor over the picture or shows the host's cursor shape instead, and
// offers a relative-motion mode (pointer lock). Keys are sent as PC virtual-key codes looked up by SDL
// scancode; Shift is the host's Shift, Control and Super (the Command key) both hold the host's Control, a
// lone Super tap is the host's Windows key, and Control+Alt+Shift+letter chords are the stream's own
// shortcuts. Main thread only; one per stream view, kept across the view's rebuilds.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "quarro/platform/ui/Clipboard.hpp"
#include "quarro/platform/ui/Input.hpp"
#include "quarro/platform/ui/WindowControl.hpp"

#include "streaming/media/HostCursor.hpp"
#include "streaming/media/StreamInputSink.hpp"
#include "streaming/window/TStreamHostAction.hpp"

namespace quarro::app {

class VideoHostView {
 public:
  // Where a point of the view lands in the stream's reference rectangle.
  struct AbsolutePoint {
    int x = 0, y = 0, refWidth = 0, refHeight = 0;
    friend bool operator==(const AbsolutePoint&, const AbsolutePoint&) = default;
  };
  struct Chord {
    int vk = 0;
    int mods = 0;
    friend bool operator==(const Chord&, const Chord&) = default;
  };

  // Input goes here; nothing is sent while it is gone.
  std::weak_ptr<StreamInputSink> sink;
  int streamWidth = 1920;
  int streamHeight = 1080;
  std::function<void(TStreamHostAction)> onAction;
  // The window the view stands in, and the clipboard typed by the paste-text shortcut.
  std::shared_ptr<platform::ui::WindowControl> window;
  std::shared_ptr<platform::ui::Clipboard> clipboard;

  VideoHostView() = default;
  // As `detach`: the host hears every held key released.
  ~VideoHostView();
  VideoHostView(const VideoHostView&) = delete;
  VideoHostView& operator=(const VideoHostView&) = delete;

  // One event of the window; `frame` is the view's, in window points. Answers whether the view used it.
  bool handle(const platform::ui::InputEvent& event, platform::ui::Rect frame);
  // Each shape generation is applied once.
  void applyHostCursor(const std::optional<HostCursor>& cursor);
  // The view leaves its window: the pointer is released, the cursor shown, held keys released on the host.
  void detach();

  // A point of a view of `viewSize` (top-left origin) on the picture fitted inside it; none on the bars.
  static std::optional<AbsolutePoint> mapAbs(platform::ui::Point point, platform::ui::Size viewSize,
                                             int streamW, int streamH);
  // The PC virtual-key code of an SDL scancode; 0 for keys the host is not sent.
  static int vkForScancode(int scancode);
  // The host key and modifier bits of a key pressed with `modifiers`; none for keys without a host code.
  static std::optional<Chord> hostChord(int scancode, platform::ui::Modifiers modifiers);

  bool pointerLocked() const { return pointerLocked_; }
  bool cursorHidden() const { return cursorHidden_; }
  bool keyboardGrabbed() const { return keyboardGrabbed_; }
  bool regionLocked() const { return regionLocked_; }
  int trackedMods() const { return trackedMods_; }
  const std::optional<platform::ui::CursorImage>& customCursor() const { return customCursor_; }

  void lockPointer();
  void releasePointer();
  void flushHeldKeys();

 private:
  void mouseDown(const platform::ui::MouseDown& event, platform::ui::Rect frame);
  void mouseUp(const platform::ui::MouseUp& event);
  void mouseMoved(const platform::ui::MouseMove& event, platform::ui::Rect frame);
  void scrollWheel(const platform::ui::MouseWheel& event);
  void mouseEntered();
  void mouseExited();
  void windowFocus(bool isKey);
  bool keyDown(const platform::ui::KeyDown& event);
  bool keyUp(const platform::ui::KeyUp& event);
  void flagsChanged(platform::ui::Modifiers flags);
  bool shortcut(char32_t letter);
  bool keyEquivalent(const platform::ui::KeyDown& event);
  bool forwardKeyDown(const platform::ui::KeyDown& event);
  void pushClipboardIfPasteChord(int vk, platform::ui::Modifiers modifiers);
  void sendAbsolute(platform::ui::Point location, platform::ui::Rect frame);
  void spoilCommandTap();
  void hideCursor();
  void showCursor();
  void warpCursorToCenter();
  void resetCursorRects();
  std::shared_ptr<StreamInputSink> target() const { return sink.lock(); }

  std::optional<platform::ui::Rect> frame_;
  bool mouseInside_ = false;
  int trackedMods_ = 0;
  std::map<int, Chord> heldKeys_;
  platform::ui::Modifiers lastModFlags_ = platform::ui::Modifiers::none;
  bool commandHeld_ = false;
  bool commandTapCandidate_ = false;
  bool clientCursorActive_ = false;
  int appliedCursorGen_ = -1;
  std::optional<platform::ui::CursorImage> customCursor_;
  bool cursorHidden_ = false;
  bool pointerLocked_ = false;
  bool keyboardGrabbed_ = false;
  bool regionLocked_ = false;
};

}  // namespace quarro::app
