// What the stream view's shortcuts ask of the stream window. The view carries out all but `quit`, `end` and
// `toggleOverlay` itself.
#pragma once

namespace quarro::app {

enum class TStreamHostAction {
  quit,
  end,
  toggleFullscreen,
  toggleCursor,
  toggleOverlay,
  minimize,
  pasteText,
  pointerLock,
  pointerRelease,
  keyboardGrab,
  lockRegion
};

}  // namespace quarro::app
