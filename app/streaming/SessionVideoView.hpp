// The stream window's content: the picture while the stream is connected, a progress line with Cancel while
// it connects or reconnects, or a message with Close once it ended or failed. The statistics panel is shown
// over the picture while its shortcut has it on.
#pragma once

#include <functional>

#include <quarro/platform/ui/View.hpp>

#include "streaming/StreamController.hpp"

namespace quarro::app {

struct SessionVideoView {
  StreamController* stream = nullptr;
  std::function<void()> onClose;

  // "Reconnecting… (attempt n)" while reconnecting, else "Connecting…".
  static std::string statusText(const StreamStatus& status);

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
