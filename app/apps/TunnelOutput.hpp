// Reading the tool's output while it opens an application: its standard output split into lines, one
// progress event per JSON line, and the last part of its standard error with the line that says why it
// failed.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarro::app {

// Bytes as UTF-8 text, each invalid sequence read as U+FFFD.
std::string lossyUtf8(std::string_view bytes);

struct TunnelEvent {
  std::string event;
  std::string name;
  std::optional<std::string> installing;
  std::string download;
  std::string url;
  std::string error;

  // No event for prose, blank lines, JSON that is not an object and objects without a text "event".
  static std::optional<TunnelEvent> parse(std::string_view line);
  bool operator==(const TunnelEvent&) const = default;
};

// Whole lines of a byte stream; a line without its line feed waits for the next chunk.
class LineReader {
 public:
  std::vector<std::string> feed(std::string_view chunk);

 private:
  std::string buffer_;
};

// The last characters of a child's standard error, written by its reader thread and read on the main one.
class TailBuffer {
 public:
  static constexpr std::size_t limit = 4096;  // user-perceived characters

  // A chunk of bytes; a character split between chunks is joined, not replaced.
  void append(std::string_view bytes);
  std::string text() const;

  // The last non-blank line without the tool's "quarro: " prefix.
  static std::optional<std::string> lastLine(std::string_view text);

 private:
  mutable std::mutex mutex_;
  std::string storage_;
  std::string partial_;  // the start of a character whose remaining bytes are still to come
};

}  // namespace quarro::app
