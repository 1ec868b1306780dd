// The clipboard as models and views use it: plain text, and a count that rises with every change of its
// contents, whoever made it. Windows hand theirs down the environment; tests use `MemoryClipboard`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarro::platform::ui {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The plain text on the clipboard; none when it holds no text.
  virtual std::optional<std::string> text() const = 0;
  // Replaces the clipboard's contents with the text.
  virtual void setText(const std::string& text) = 0;
  virtual std::int64_t changeCount() const = 0;
};

// The desktop's clipboard (through SDL, once the window system runs; empty before).
std::shared_ptr<Clipboard> systemClipboard();

// A clipboard in memory that keeps every text written to it, for tests.
class MemoryClipboard final : public Clipboard {
 public:
  std::optional<std::string> text() const override { return text_; }
  void setText(const std::string& text) override {
    text_ = text;
    writes.push_back(text);
    ++changes_;
  }
  std::int64_t changeCount() const override { return changes_; }
  // Another program put something that is not text on the clipboard.
  void clear() {
    text_.reset();
    ++changes_;
  }

  std::vector<std::string> writes;

 private:
  std::optional<std::string> text_;
  std::int64_t changes_ = 0;
};

}  // namespace quarro::platform::ui
