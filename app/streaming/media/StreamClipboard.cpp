// Clipboard exchange with the host. What the host copies last is on the local clipboard, as a copy made on
// the desktop would be; a text is never sent back to where it came from.
#include "streaming/media/StreamClipboard.hpp"

namespace quarro::app {

StreamClipboard::StreamClipboard(std::shared_ptr<platform::ui::Clipboard> clipboard)
    : pasteboard_(std::move(clipboard)) {}

void StreamClipboard::applyFromHost(const std::string& text) {
  if (!pasteboard_ || text.empty()) return;
  {
    std::lock_guard lock(mutex_);
    if (text == last_) return;
    last_ = text;
  }
  pasteboard_->setText(text);
}

std::optional<std::string> StreamClipboard::takeLocalIfChanged() {
  if (!pasteboard_) return std::nullopt;
  const auto local = pasteboard_->text();
  if (!local || local->empty()) return std::nullopt;
  std::lock_guard lock(mutex_);
  if (*local == last_) return std::nullopt;
  last_ = *local;
  return local;
}

}  // namespace quarro::app
