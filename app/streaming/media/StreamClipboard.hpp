// Keeps the local clipboard and the streaming host's in step for plain text without echoing a text back to
// where it came from: the host's text goes onto the local clipboard, and a text copied locally is handed out
// once, when a paste chord is about to reach the host. Lives as long as the stream controller, across
// reconnections.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "quarro/platform/ui/Clipboard.hpp"

namespace quarro::app {

class StreamClipboard {
 public:
  // Without a clipboard both operations do nothing.
  explicit StreamClipboard(std::shared_ptr<platform::ui::Clipboard> clipboard);

  // Main thread: text the host announced.
  void applyFromHost(const std::string& text);
  // Main thread: the local text to send before a paste chord, when it changed since the last exchange.
  std::optional<std::string> takeLocalIfChanged();

 private:
  std::shared_ptr<platform::ui::Clipboard> pasteboard_;
  std::mutex mutex_;
  std::string last_;  // the last text exchanged in either direction
};

}  // namespace quarro::app
