// The stream window's content: the picture while the stream is connected, a progress line with Cancel while
// it connects or reconnects, or a message with Close once it ended or failed. The statistics panel is shown
// over the picture while its shortcut has it on.
#pragma once

#include <functional>

#include "quarro/platform/ui/View.hpp"

#include "streaming/connect/StreamController.hpp"

namespace quarro::app {

struct SessionVideoView {
  StreamController* stream = nullptr;
  std::function<void()> onClose;

  // "Reconnecting… (attempt n)" while reconnecting, else "Connecting…".
  static std::string statusText(const StreamStatus& status);
  // The statistics panel 12 points from the picture's top-left corner, made by `panel` at the largest of a
  // few scales (1 first) at which it fits inside the picture, so a small window shows it whole.
  static platform::ui::View withPanel(platform::ui::View picture,
                                      const std::function<platform::ui::View(double scale)>& panel);

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
