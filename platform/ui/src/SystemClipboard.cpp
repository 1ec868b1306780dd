// SDL's clipboard holds text only. Its changes by other programs are noticed when it is read: a text that
// differs from the last one seen counts as a change.
#include <SDL.h>

#include <mutex>

#include "quarro/platform/ui/Clipboard.hpp"

namespace quarro::platform::ui {

namespace {

class SystemClipboard final : public Clipboard {
 public:
  std::optional<std::string> text() const override {
    std::lock_guard lock(mutex_);
    return readLocked();
  }
  void setText(const std::string& text) override {
    std::lock_guard lock(mutex_);
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_SetClipboardText(text.c_str());
    last_ = text;
    ++changes_;
  }
  std::int64_t changeCount() const override {
    std::lock_guard lock(mutex_);
    (void)readLocked();
    return changes_;
  }

 private:
  std::optional<std::string> readLocked() const {
    if (!SDL_WasInit(SDL_INIT_VIDEO) || !SDL_HasClipboardText()) return note(std::nullopt);
    char* raw = SDL_GetClipboardText();
    std::optional<std::string> text;
    if (raw && *raw) text = std::string(raw);
    SDL_free(raw);
    return note(text);
  }
  std::optional<std::string> note(std::optional<std::string> seen) const {
    if (seen != last_) {
      last_ = seen;
      ++changes_;
    }
    return seen;
  }

  mutable std::mutex mutex_;
  mutable std::optional<std::string> last_;
  mutable std::int64_t changes_ = 0;
};

}  // namespace

std::shared_ptr<Clipboard> systemClipboard() {
  static auto clipboard = std::make_shared<SystemClipboard>();
  return clipboard;
}

}  // namespace quarro::platform::ui
