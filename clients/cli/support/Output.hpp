// Writers for the tool's output conventions: quoted texts, durations, tab-aligned tables and compact JSON.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quarro::cli {

// A text in double quotes with its special characters escaped (\n, \t, \", \\, \xNN, \uNNNN).
std::string quote(std::string_view text);

// A text from the service as the terminal shows it: control characters, separators, direction overrides
// and bytes that are not UTF-8 as escapes ("\x1b", "\u202e"), everything else as it is.
std::string shown(std::string_view text);
// The same for a whole message, whose own line breaks and tabs stay.
std::string shownProse(std::string_view text);

// A duration as hours, minutes and seconds: "8m0s", "1h2m3s", "45s", "0s", "1.5s".
std::string durationText(std::chrono::milliseconds d);

// Compact JSON: keys of objects in the order the value holds them (sorted for nlohmann::json), the
// characters <, > and & and U+2028, U+2029 as \u escapes, invalid UTF-8 as U+FFFD, whole numbers bare.
std::string jsonText(const nlohmann::json& value);
std::string jsonText(const nlohmann::ordered_json& value);

// Cells separated by tabs, columns padded with blanks to the widest cell plus 2, the last cell unpadded;
// each cell is shown() so that nothing in it can move the terminal's cursor.
class TabWriter {
 public:
  // Adds text; each line is one row and each tab ends a cell.
  void write(std::string_view text);
  // The aligned text of everything written so far.
  std::string render() const;
  // Writes the aligned text to the stream; false when writing failed.
  bool flush(std::FILE* out);

 private:
  std::string pending_;
};

// Display width of a UTF-8 text in characters (code points).
std::size_t textWidth(std::string_view text);

}  // namespace quarro::cli
