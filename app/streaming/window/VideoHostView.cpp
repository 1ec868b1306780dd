// Mouse, wheel, cursor and keys of the stream view.
#include "streaming/window/VideoHostView.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>

#include "streaming/media/StreamInputForwarder.hpp"

namespace quarro::app {

namespace ui = platform::ui;

namespace {

// Bits of the modifier mask that goes with a key; trackedMods_ combines Shift and Control from
// them.
constexpr int hostShift = 1, hostControl = 2, hostAlt = 4;
// Windows virtual-key codes, like the values in the table below. Shift and Control are the generic
// codes, so the host is not told left from right.
constexpr int vkShift = 16, vkControl = 17, vkWindows = 91, vkV = 0x56;
constexpr int scanLeft = 80, scanRight = 79;  // SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT
constexpr int buttonLeft = 1, buttonMiddle = 2, buttonRight = 3;

// Indexed by SDL scancode; keys absent here (the modifiers, the numeric pad but its Enter, Insert, Print
// Screen, F13 and above, the ISO key beside Shift) send nothing.
constexpr std::array<std::uint8_t, 101> keyTable = [] {
  // Starts all zero, so a scancode not set below reads as 0, which callers take for "no key".
  std::array<std::uint8_t, 101> t{};
  // Scancode 4 is A, so scancode 6 gives 0x41 + 2 = 0x43, the code of C.
  for (int i = 0; i < 26; ++i) t[std::size_t(4 + i)] = std::uint8_t(0x41 + i);   // A to Z
  // Scancodes run from 1 to 9 and then 0, while the key codes start at 0; hence the separate line
  // for 0.
  for (int i = 0; i < 9; ++i) t[std::size_t(30 + i)] = std::uint8_t(0x31 + i);   // 1 to 9
  t[39] = 0x30;                                                                  // 0
  t[40] = 0x0D;                                                                  // Return
  t[41] = 0x1B;                                                                  // Escape
  t[42] = 0x08;                                                                  // Backspace
  t[43] = 0x09;                                                                  // Tab
  t[44] = 0x20;                                                                  // Space
  t[45] = 0xBD;                                                                  // -
  t[46] = 0xBB;                                                                  // =
  t[47] = 0xDB;                                                                  // [
  t[48] = 0xDD;                                                                  // ]
  t[49] = 0xDC;                                                                  // backslash
  t[51] = 0xBA;                                                                  // ;
  t[52] = 0xDE;                                                                  // '
  t[53] = 0xC0;                                                                  // `
  t[54] = 0xBC;                                                                  // ,
  t[55] = 0xBE;                                                                  // .
  t[56] = 0xBF;                                                                  // /
  for (int i = 0; i < 12; ++i) t[std::size_t(58 + i)] = std::uint8_t(0x70 + i);  // F1 to F12
  t[74] = 0x24;                                                                  // Home
  t[75] = 0x21;                                                                  // Page Up
  t[76] = 0x2E;                                                                  // Delete forward
  t[77] = 0x23;                                                                  // End
  t[78] = 0x22;                                                                  // Page Down
  t[79] = 0x27;                                                                  // Right
  t[80] = 0x25;                                                                  // Left
  t[81] = 0x28;                                                                  // Down
  t[82] = 0x26;                                                                  // Up
  t[88] = 0x0D;                                                                  // Enter of the pad
  return t;
}();

// SDL numbers the left and right Control, Shift, Alt and Super keys 224 to 231. They lie beyond
// the key table and are handled by flagsChanged instead.
bool isModifierScancode(int scancode) {
  return scancode >= 224 && scancode <= 231;
}

// Drops every bit but these four, so that keyDown can compare the whole set with == and an
// unrelated bit does not spoil the match.
ui::Modifiers tested(ui::Modifiers m) {
  using M = ui::Modifiers;
  return M(unsigned(m) & unsigned(M::shift | M::control | M::option | M::command));
}

// Halves go away from zero on both sides, 2.5 to 3 and -2.5 to -3, so movement is rounded alike in
// both directions.
int roundHalfAway(double v) {
  return int(std::lround(v));
}

// A single clear pixel stands for a host cursor that is invisible; an empty image would bring back
// the arrow.
const ui::CursorImage& transparentCursor() {
  static const ui::CursorImage image{1, 1, {0, 0, 0, 0}, 0, 0};
  return image;
}

}  // namespace

// 0 means both "outside the table" and "in the table but not sent".
int VideoHostView::vkForScancode(int scancode) {
  return scancode >= 0 && scancode < int(keyTable.size()) ? keyTable[std::size_t(scancode)] : 0;
}

// Picks the key and mask for the host. Only Alt is put in the mask here, because flagsChanged
// sends no key event for it; Shift and Control reach the host as key events of their own. With
// Super held, Alt is left out.
std::optional<VideoHostView::Chord> VideoHostView::hostChord(int scancode, ui::Modifiers modifiers) {
  if (has(modifiers, ui::Modifiers::option) && !has(modifiers, ui::Modifiers::command)) {
    // Alt with an arrow moves by words on the host as Control does.
    if (scancode == scanLeft) return Chord{0x25, hostControl};
    if (scancode == scanRight) return Chord{0x27, hostControl};
    int vk = vkForScancode(scancode);
    if (vk == 0) return std::nullopt;
    return Chord{vk, hostAlt};
  }
  int vk = vkForScancode(scancode);
  if (vk == 0) return std::nullopt;
  return Chord{vk, 0};
}

// Maps a point of the view to the picture, which is centred with its proportions kept. Example: a
// 1920 by 1080 stream in a 960 by 640 view has scale 0.5 and bars of 50 above and below. The point
// (480, 185) is 0.5 across and 135 / 540 = 0.25 down; with factor 16 the result is (15360, 4320)
// in 30720 by 17280.
std::optional<VideoHostView::AbsolutePoint> VideoHostView::mapAbs(ui::Point point, ui::Size viewSize,
                                                                  int streamW, int streamH) {
  // Guards the divisions below; written as !(x > 0), the test also turns away NaN.
  if (streamW < 1 || streamH < 1 || !(viewSize.width > 0) || !(viewSize.height > 0)) return std::nullopt;
  const double scale = std::min(viewSize.width / streamW, viewSize.height / streamH);
  const double shownW = scale * streamW, shownH = scale * streamH;
  const double fx = (point.x - (viewSize.width - shownW) / 2) / shownW;
  const double fy = (point.y - (viewSize.height - shownH) / 2) / shownH;
  // A point on the bars maps to nothing. Both edges count as inside, so a coordinate may equal its
  // reference size.
  if (!(fx >= 0 && fx <= 1) || !(fy >= 0 && fy <= 1)) return std::nullopt;
  const int longer = std::max(streamW, streamH);
  // A whole multiple of the stream size keeps positions finer than one pixel, with the longer side
  // at most 32000. A stream already larger than that keeps factor 1.
  const int factor = longer > 32000 ? 1 : 32000 / longer;
  const int refW = streamW * factor, refH = streamH * factor;
  return AbsolutePoint{roundHalfAway(fx * refW), roundHalfAway(fy * refH), refW, refH};
}

bool VideoHostView::handle(const ui::InputEvent& event, ui::Rect frame) {
  // Kept for warpCursorToCenter, which a key shortcut can reach through lockPointer without a
  // frame of its own.
  frame_ = frame;
  return std::visit(
      [&](const auto& e) -> bool {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, ui::MouseDown>) {
          mouseDown(e, frame);
          return true;
        } else if constexpr (std::is_same_v<T, ui::MouseUp>) {
          mouseUp(e);
          return true;
        } else if constexpr (std::is_same_v<T, ui::MouseMove>) {
          mouseMoved(e, frame);
          return true;
        } else if constexpr (std::is_same_v<T, ui::MouseWheel>) {
          scrollWheel(e);
          return true;
        } else if constexpr (std::is_same_v<T, ui::MouseEnterWindow>) {
          mouseEntered();
          return true;
        } else if constexpr (std::is_same_v<T, ui::MouseLeaveWindow>) {
          mouseExited();
          return true;
        } else if constexpr (std::is_same_v<T, ui::WindowFocus>) {
          windowFocus(e.isKey);
          return true;
        } else if constexpr (std::is_same_v<T, ui::KeyDown>) {
          // Keys report for themselves whether they were used; the mouse and focus events above
          // always count as used.
          return keyDown(e);
        } else if constexpr (std::is_same_v<T, ui::KeyUp>) {
          return keyUp(e);
        } else {
          return false;
        }
      },
      event);
}

// Mouse.

void VideoHostView::mouseDown(const ui::MouseDown& event, ui::Rect frame) {
  // A click while Super is down makes it part of a combination, so its release must not send the
  // Windows key.
  spoilCommandTap();
  switch (event.button) {
    case ui::MouseButton::left:
      // The position goes out before the press, so the host clicks where the pointer is now. A
      // locked pointer has no position of its own, only relative steps.
      if (!pointerLocked_) sendAbsolute(event.location, frame);
      if (auto s = target()) s->sendMouseButton(buttonLeft, true);
      break;
    case ui::MouseButton::right:
      if (auto s = target()) s->sendMouseButton(buttonRight, true);
      break;
    case ui::MouseButton::middle:
      if (auto s = target()) s->sendMouseButton(buttonMiddle, true);
      break;
    default:  // back and forward
      break;
  }
}

void VideoHostView::mouseUp(const ui::MouseUp& event) {
  int button = event.button == ui::MouseButton::left     ? buttonLeft
               : event.button == ui::MouseButton::right  ? buttonRight
               : event.button == ui::MouseButton::middle ? buttonMiddle
                                                         : 0;
  // Buttons whose press was not sent get no release either.
  if (button == 0) return;
  if (auto s = target()) s->sendMouseButton(button, false);
}

void VideoHostView::mouseMoved(const ui::MouseMove& event, ui::Rect frame) {
  // A move inside the frame counts as entering when no enter event came before it.
  if (!mouseInside_ && frame.contains(event.location)) mouseEntered();
  if (pointerLocked_) {
    int dx = roundHalfAway(event.relative.x), dy = roundHalfAway(event.relative.y);
    if (dx != 0 || dy != 0)
      if (auto s = target()) s->sendMouseMove(dx, dy);
    // Back to the middle after each step, since only the movement counts while locked and the
    // local pointer should not wander off.
    warpCursorToCenter();
    return;
  }
  sendAbsolute(event.location, frame);
}

void VideoHostView::sendAbsolute(ui::Point location, ui::Rect frame) {
  // From window coordinates to the view's own, which mapAbs expects.
  auto point = mapAbs({location.x - frame.x, location.y - frame.y}, {frame.width, frame.height}, streamWidth,
                      streamHeight);
  if (!point) return;
  if (auto s = target()) s->sendMouseMoveAbs(point->x, point->y, point->refWidth, point->refHeight);
}

void VideoHostView::scrollWheel(const ui::MouseWheel& event) {
  spoilCommandTap();
  if (event.dy == 0) return;
  // A dy of 1 becomes 120, or 10 from a precise device. A precise dy of 0.04 gives 0.4, rounds to
  // 0 and sends nothing.
  int amount = roundHalfAway(event.dy * (event.precise ? 10 : 120));
  if (amount == 0) return;
  if (auto s = target()) s->sendScroll(amount);
}

void VideoHostView::warpCursorToCenter() {
  if (!window || !frame_) return;
  window->warpMouse({frame_->x + frame_->width / 2, frame_->y + frame_->height / 2});
}

// Cursor.

void VideoHostView::hideCursor() {
  // The flag makes repeated calls harmless: the window hears of a change once.
  if (cursorHidden_) return;
  cursorHidden_ = true;
  if (window) window->setCursorVisible(false);
}

void VideoHostView::showCursor() {
  if (!cursorHidden_) return;
  cursorHidden_ = false;
  if (window) window->setCursorVisible(true);
}

void VideoHostView::mouseEntered() {
  mouseInside_ = true;
  // While locked only the inside flag is kept up to date; releasePointer uses it to choose the
  // shape afterwards.
  if (pointerLocked_) return;
  // Until the host has sent a cursor, the local one is hidden over the view. After that it stays
  // visible and wears the host's shape.
  if (clientCursorActive_)
    resetCursorRects();
  else
    hideCursor();
}

void VideoHostView::mouseExited() {
  mouseInside_ = false;
  if (pointerLocked_) return;
  if (clientCursorActive_)
    resetCursorRects();
  else
    showCursor();
}

// The host's shape (or nothing, for an invisible one) while the pointer is over the view, the arrow outside.
void VideoHostView::resetCursorRects() {
  if (!window || !clientCursorActive_ || pointerLocked_) return;
  if (!mouseInside_) {
    window->setCustomCursor({});
    return;
  }
  window->setCustomCursor(customCursor_ ? *customCursor_ : transparentCursor());
}

void VideoHostView::applyHostCursor(const std::optional<HostCursor>& cursor) {
  // A generation already applied is skipped, so passing the same cursor again costs no copy.
  if (!cursor || cursor->generation == appliedCursorGen_) return;
  appliedCursorGen_ = cursor->generation;
  clientCursorActive_ = true;
  customCursor_.reset();
  // Taken as 64-bit because width times height times 4 can exceed an int: 32768 by 32768 already
  // needs 2^32 bytes.
  const auto w = std::int64_t(cursor->width), h = std::int64_t(cursor->height);
  // The pixel buffer must hold at least four bytes a pixel, since exactly that many are copied.
  // Otherwise customCursor_ stays empty and the transparent image is shown.
  if (cursor->visible && w > 0 && h > 0 && std::int64_t(cursor->rgba.size()) >= w * h * 4)
    customCursor_ = ui::CursorImage{cursor->width,
                                    cursor->height,
                                    {cursor->rgba.begin(), cursor->rgba.begin() + w * h * 4},
                                    cursor->hotspotX,
                                    cursor->hotspotY};
  showCursor();
  resetCursorRects();
}

void VideoHostView::lockPointer() {
  if (pointerLocked_) return;
  // From here on mouseMoved sends relative steps instead of positions.
  pointerLocked_ = true;
  hideCursor();
  warpCursorToCenter();
  if (window) window->setRelativeMouseMode(true);
}

void VideoHostView::releasePointer() {
  if (!pointerLocked_) return;
  // Must drop before resetCursorRects, which does nothing while the pointer is locked.
  pointerLocked_ = false;
  if (window) window->setRelativeMouseMode(false);
  showCursor();
  resetCursorRects();
}

void VideoHostView::windowFocus(bool isKey) {
  if (!isKey) {
    // The releases of keys still down may go to another window, so the host is told now that they
    // are up.
    flushHeldKeys();
    if (!pointerLocked_) showCursor();
    return;
  }
  if (pointerLocked_) return;
  if (clientCursorActive_)
    resetCursorRects();
  else if (mouseInside_)
    hideCursor();
}

VideoHostView::~VideoHostView() {
  detach();
}

void VideoHostView::detach() {
  // Comes before the last line because it can put the host's shape on again, which that line then
  // removes. The destructor runs all this too; a second call finds no keys left to release.
  releasePointer();
  showCursor();
  flushHeldKeys();
  if (window && clientCursorActive_) window->setCustomCursor({});
}

// Keys.

void VideoHostView::spoilCommandTap() {
  if (commandHeld_) commandTapCandidate_ = false;
}

bool VideoHostView::keyDown(const ui::KeyDown& event) {
  // Modifiers are compared as a set, not key by key, so press and release take the same path.
  if (isModifierScancode(event.scancode)) {
    flagsChanged(event.modifiers);
    return true;
  }
  const auto flags = tested(event.modifiers);
  using M = ui::Modifiers;
  // Super chords go to the host as one press and release, before any menu could take them.
  if (has(flags, M::command) && target()) return keyEquivalent(event);
  // Exactly these three modifiers: with Super held as well it is no shortcut. A letter that
  // shortcut does not know goes on to the host as an ordinary key.
  if (flags == (M::shift | M::control | M::option) && event.character != 0) {
    char32_t letter = event.character;
    // Shift can deliver a capital, while shortcut knows the small letters.
    if (letter >= U'A' && letter <= U'Z') letter = letter - U'A' + U'a';
    if (shortcut(letter)) return true;
  }
  return forwardKeyDown(event);
}

bool VideoHostView::keyUp(const ui::KeyUp& event) {
  if (isModifierScancode(event.scancode)) {
    flagsChanged(event.modifiers);
    return true;
  }
  // Releases what was pressed, not what the key would mean now. Alt with Left went out as 0x25
  // with Control and is released so even if Alt came up first. Shortcut letters and Super chords
  // were not stored and return false.
  auto held = heldKeys_.find(event.scancode);
  if (held == heldKeys_.end()) return false;
  const Chord chord = held->second;
  heldKeys_.erase(held);
  if (auto s = target()) s->sendKey(chord.vk, false, chord.mods);
  return true;
}

bool VideoHostView::forwardKeyDown(const ui::KeyDown& event) {
  auto chord = hostChord(event.scancode, event.modifiers);
  if (!chord) return false;
  spoilCommandTap();
  // A repeated press overwrites its own entry, so a key held down still gets a single release.
  heldKeys_[event.scancode] = *chord;
  pushClipboardIfPasteChord(chord->vk, event.modifiers);
  if (auto s = target()) s->sendKey(chord->vk, true, chord->mods);
  return true;
}

bool VideoHostView::keyEquivalent(const ui::KeyDown& event) {
  // The chord itself carries no Control. flagsChanged has pressed Control on the host when Super
  // went down, so Super with C, sent as 0x43 down and up, arrives as Control with C.
  auto chord = hostChord(event.scancode, event.modifiers);
  if (!chord) return false;
  spoilCommandTap();
  pushClipboardIfPasteChord(chord->vk, event.modifiers);
  if (auto s = target()) {
    // Both halves go out together and heldKeys_ is left alone, so the later key-up has nothing to
    // release.
    s->sendKey(chord->vk, true, chord->mods);
    s->sendKey(chord->vk, false, chord->mods);
  }
  return true;
}

void VideoHostView::pushClipboardIfPasteChord(int vk, ui::Modifiers modifiers) {
  // Super counts as well as Control, because the host sees it as Control. Callers run this before
  // sending V, so the text is on its way before the paste.
  if (vk != vkV || !(has(modifiers, ui::Modifiers::control) || has(modifiers, ui::Modifiers::command)))
    return;
  auto s = target();
  // A null target gives a null result here, as does a target of another type; neither has a
  // clipboard to send from.
  auto* forwarder = dynamic_cast<StreamInputForwarder*>(s.get());
  if (!forwarder) return;
  if (auto text = forwarder->clipboard().takeLocalIfChanged()) forwarder->sendClipboardText(*text);
}

void VideoHostView::flagsChanged(ui::Modifiers raw) {
  using M = ui::Modifiers;
  // Sends the host the difference between the modifiers now and those it was last told of. Super
  // alone, down and up, gives Control down with mask 2, Control up with mask 0, then the Windows
  // key down and up.
  const auto flags = tested(raw);
  auto s = target();
  const bool shift = has(flags, M::shift);
  if (shift != has(lastModFlags_, M::shift)) {
    trackedMods_ = shift ? trackedMods_ | hostShift : trackedMods_ & ~hostShift;
    if (s) s->sendKey(vkShift, shift, trackedMods_);
  }
  // Control and Super share one Control on the host, which comes up only when both are released.
  const bool wantControl = has(flags, M::control) || has(flags, M::command);
  if (wantControl != ((trackedMods_ & hostControl) != 0)) {
    trackedMods_ = wantControl ? trackedMods_ | hostControl : trackedMods_ & ~hostControl;
    if (s) s->sendKey(vkControl, wantControl, trackedMods_);
  }
  const bool command = has(flags, M::command);
  const bool others = has(flags, M::shift) || has(flags, M::control) || has(flags, M::option);
  if (command != commandHeld_) {
    commandHeld_ = command;
    if (!command) {
      // Comes after Control was released above, so the Windows key arrives alone and not as
      // Control with it.
      if (commandTapCandidate_ && s) {
        s->sendKey(vkWindows, true, 0);
        s->sendKey(vkWindows, false, 0);
      }
      commandTapCandidate_ = false;
    } else {
      // Super pressed with another modifier already down begins a combination, not a tap.
      commandTapCandidate_ = !others;
    }
  } else if (others && commandHeld_) {
    // Another modifier joined while Super was down, which ends the tap just as a key or click
    // does.
    commandTapCandidate_ = false;
  }
  lastModFlags_ = flags;
}

void VideoHostView::flushHeldKeys() {
  auto s = target();
  // Each key goes up with the chord it was pressed with. Without a target nothing is sent, but the
  // state is still cleared.
  for (const auto& [scancode, chord] : heldKeys_)
    if (s) s->sendKey(chord.vk, false, chord.mods);
  heldKeys_.clear();
  if (s && (trackedMods_ & hostShift)) s->sendKey(vkShift, false, 0);
  if (s && (trackedMods_ & hostControl)) s->sendKey(vkControl, false, 0);
  trackedMods_ = 0;
  lastModFlags_ = ui::Modifiers::none;
  commandHeld_ = false;
  // Otherwise a Super key let go after the focus moved could still open the host's Windows menu on
  // the next change of modifiers.
  commandTapCandidate_ = false;
}

bool VideoHostView::shortcut(char32_t letter) {
  // A known letter returns true even when there is no window, target or handler to act on it, so
  // it is not typed on the host.
  switch (letter) {
    case U'q':
      if (onAction) onAction(TStreamHostAction::quit);
      return true;
    case U'e':
      if (onAction) onAction(TStreamHostAction::end);
      return true;
    case U's':
      if (onAction) onAction(TStreamHostAction::toggleOverlay);
      return true;
    case U'x':
      if (window) window->setFullScreen(!window->isFullScreen());
      return true;
    case U'c':
      // Goes by the hidden flag, so it also reverses a hiding done by entering the view.
      if (cursorHidden_)
        showCursor();
      else
        hideCursor();
      return true;
    case U'd':
      if (window) window->miniaturize();
      return true;
    case U'v':
      if (clipboard)
        if (auto text = clipboard->text(); text && !text->empty())
          if (auto s = target()) s->sendText(*text);
      return true;
    case U'm':
      lockPointer();
      return true;
    case U'z':
      releasePointer();
      return true;
    case U'k':
      keyboardGrabbed_ = !keyboardGrabbed_;
      return true;
    case U'l':
      regionLocked_ = !regionLocked_;
      if (window) window->setRelativeMouseMode(regionLocked_);
      return true;
    default:
      return false;
  }
}

}  // namespace quarro::app
