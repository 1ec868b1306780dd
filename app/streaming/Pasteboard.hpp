// The local clipboard as the stream sees it: plain text, and a count that rises with every change of its
// contents, whoever made it. The view layer provides the real one; tests use their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quarro::app {

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  // The plain text on the clipboard; none when it holds no text.
  virtual std::optional<std::string> plainText() const = 0;
  // Replaces the clipboard's contents with the text.
  virtual void setPlainText(const std::string& text) = 0;
  virtual std::int64_t changeCount() const = 0;
};

}  // namespace quarro::app
