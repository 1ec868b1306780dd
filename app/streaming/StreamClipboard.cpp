// Clipboard exchange with the host. The change count tells a local copy made after the last exchange from
// one the host caused: such a copy wins until the user pastes it into the stream.
#include "streaming/StreamClipboard.hpp"

namespace quarro::app {

StreamClipboard::StreamClipboard(std::shared_ptr<platform::ui::Clipboard> clipboard)
    : pasteboard_(std::move(clipboard)) {}

void StreamClipboard::applyFromHost(const std::string& text) {
  if (!pasteboard_ || text.empty()) return;
  const std::int64_t count = pasteboard_->changeCount();
  const auto local = pasteboard_->text();
  {
    std::lock_guard lock(mutex_);
    if (text == last_) return;
    // The user copied something locally since the last exchange; unless that is the exchanged text again,
    // it has not reached the host and must not be lost.
    const bool localChanged = syncedCount_ && count != *syncedCount_;
    if (localChanged && local && !local->empty() && *local != last_) return;
    last_ = text;
  }
  pasteboard_->setText(text);
  std::lock_guard lock(mutex_);
  syncedCount_ = pasteboard_->changeCount();
}

std::optional<std::string> StreamClipboard::takeLocalIfChanged() {
  if (!pasteboard_) return std::nullopt;
  const auto local = pasteboard_->text();
  if (!local || local->empty()) return std::nullopt;
  const std::int64_t count = pasteboard_->changeCount();
  std::lock_guard lock(mutex_);
  if (*local == last_) return std::nullopt;
  last_ = *local;
  syncedCount_ = count;
  return local;
}

}  // namespace quarro::app
