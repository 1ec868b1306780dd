// Quoting, durations, table alignment and JSON text as the tool writes them.
#include "support/Output.hpp"

#include <fmt/format.h>
#include "quarro/platform/foundation/Utf8.hpp"

#include <cstdint>
#include <optional>

namespace quarro::cli {

namespace {

using platform::foundation::appendUtf8;
// One code point at i; none for an invalid sequence (i then moves one byte).
using platform::foundation::decodeUtf8;

// Turns texts, durations, tables and JSON into what the tool prints. Text is decoded one code
// point at a time and goes through one of two escapers: jsonString for JSON, and escaped for the
// terminal, where this test decides what may appear as itself. Both jsonText overloads run the
// same recursive writer. TabWriter only collects text until render, which splits it into rows and
// cells, escapes each cell, measures the columns and then pads, so widths are those of the escaped
// text.
bool printable(char32_t cp) {
  if (cp < 0x20 || cp == 0x7F) return false;
  if (cp >= 0x80 && cp < 0xA0) return false;
  if (cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF || cp == 0xAD) return false;
  if (cp >= 0x200B && cp <= 0x200F) return false;
  // Direction overrides and isolates reorder what follows them on the line.
  if ((cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069)) return false;
  return true;
}

std::string jsonString(std::string_view s) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < s.size()) {
    // Decoding moves i forward even on failure, so the loop ends; each failed step adds one
    // U+FFFD.
    auto cp = decodeUtf8(s, i).value_or(0xFFFD);
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '<':
      case '>':
      case '&':
      case 0x2028:
      case 0x2029:
        out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(cp));
        break;
      default:
        if (cp < 0x20) {
          out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(cp));
        } else {
          appendUtf8(out, cp);
        }
    }
  }
  out += '"';
  return out;
}

// A template because json and ordered_json are different types; they share one value_t, so the
// case labels fit both.
template <class J>
void writeJson(std::string& out, const J& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      out += "null";
      break;
    case nlohmann::json::value_t::boolean:
      out += v.template get<bool>() ? "true" : "false";
      break;
    case nlohmann::json::value_t::number_integer:
      out += std::to_string(v.template get<std::int64_t>());
      break;
    // Read as unsigned, since a value above the signed 64-bit maximum would come out negative in
    // the case above.
    case nlohmann::json::value_t::number_unsigned:
      out += std::to_string(v.template get<std::uint64_t>());
      break;
    case nlohmann::json::value_t::number_float: {
      double d = v.template get<double>();
      // The range tests come first because casting a double outside the int64 range is undefined.
      // 3.0 is written as 3, while 2.5, 1e15 and NaN go to dump().
      if (d > -1e15 && d < 1e15 && d == static_cast<double>(static_cast<std::int64_t>(d))) {
        out += std::to_string(static_cast<std::int64_t>(d));
      } else {
        out += v.dump();
      }
      break;
    }
    case nlohmann::json::value_t::string:
      out += jsonString(v.template get_ref<const std::string&>());
      break;
    case nlohmann::json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        writeJson(out, e);
      }
      out += ']';
      break;
    }
    case nlohmann::json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        out += jsonString(it.key());
        out += ':';
        writeJson(out, it.value());
      }
      out += '}';
      break;
    }
    // Binary and discarded values have no JSON form, so they are written as null too.
    default:
      out += "null";
  }
}

}  // namespace

namespace {

// A character that is not shown as itself: the short form of a common control, else its code.
void appendEscape(std::string& out, char32_t cp) {
  switch (cp) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (cp < 0x80) {
    out += fmt::format("\\x{:02x}", static_cast<std::uint32_t>(cp));
  } else if (cp < 0x10000) {
    out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(cp));
  } else {
    out += fmt::format("\\U{:08x}", static_cast<std::uint32_t>(cp));
  }
}

// Every character that is not printable escaped; `keep` tells which of those stay as they are, and quoted
// texts escape their quote and backslash too.
std::string escaped(std::string_view text, bool quoted, bool keepLineBreaks) {
  std::string out;
  out.reserve(text.size() + 2);
  if (quoted) out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    // Decoding moves i, so the start is kept for copying the original bytes or showing the bad
    // one.
    std::size_t start = i;
    auto cp = decodeUtf8(text, i);
    if (!cp) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[start]));
    } else if (quoted && (*cp == '"' || *cp == '\\')) {
      // The backslash is doubled in quoted texts only; shown() leaves it alone, so C:\tmp keeps
      // its look.
      out += '\\';
      out += static_cast<char>(*cp);
    } else if (printable(*cp) || (keepLineBreaks && (*cp == '\n' || *cp == '\t'))) {
      out.append(text.substr(start, i - start));
    } else {
      appendEscape(out, *cp);
    }
  }
  if (quoted) out += '"';
  return out;
}

}  // namespace

std::string quote(std::string_view text) {
  return escaped(text, true, false);
}

std::string shown(std::string_view text) {
  return escaped(text, false, false);
}

// Only \n and \t stay: a carriage return is still escaped, as it would let later text overwrite
// the line.
std::string shownProse(std::string_view text) {
  return escaped(text, false, true);
}

std::string durationText(std::chrono::milliseconds d) {
  long long ms = d.count();
  // Handled apart, as the branch for less than a second would give "0ms".
  if (ms == 0) return "0s";
  std::string sign = ms < 0 ? "-" : "";
  if (ms < 0) ms = -ms;
  if (ms < 1000) return sign + std::to_string(ms) + "ms";
  long long h = ms / 3'600'000;
  // The remainder drops whole hours: 3723000 ms is 62 minutes, so m is 2 and the text is "1h2m3s".
  long long m = (ms / 60'000) % 60;
  long long s = (ms / 1000) % 60;
  long long frac = ms % 1000;
  std::string sec = std::to_string(s);
  if (frac != 0) {
    // The padding keeps leading zeros: 1050 ms leaves 50, which becomes "050", then "05", and
    // gives "1.05s" instead of "1.5s".
    std::string f = fmt::format("{:03d}", frac);
    while (!f.empty() && f.back() == '0') f.pop_back();
    sec += "." + f;
  }
  std::string out = sign;
  if (h > 0) out += std::to_string(h) + "h";
  // Once there are hours, the minutes are written even when zero: one hour is "1h0m0s".
  if (h > 0 || m > 0) out += std::to_string(m) + "m";
  out += sec + "s";
  return out;
}

std::string jsonText(const nlohmann::json& value) {
  std::string out;
  writeJson(out, value);
  return out;
}

std::string jsonText(const nlohmann::ordered_json& value) {
  std::string out;
  writeJson(out, value);
  return out;
}

std::size_t textWidth(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so the two bytes of "é"
    // count as one.
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

void TabWriter::write(std::string_view text) {
  pending_.append(text);
}

// Leaves pending_ as it is, so calling it twice gives the same text; flush is what empties it.
std::string TabWriter::render() const {
  std::vector<std::vector<std::string>> rows;
  std::vector<bool> endsWithNewline;
  std::size_t start = 0;
  while (start < pending_.size()) {
    auto nl = pending_.find('\n', start);
    std::string_view line =
        std::string_view(pending_).substr(start, nl == std::string::npos ? nl : nl - start);
    std::vector<std::string> cells;
    std::size_t p = 0;
    for (;;) {
      auto tab = line.find('\t', p);
      // Escaped before it is measured, since an escape is wider than the character it replaces.
      cells.push_back(shown(line.substr(p, tab == std::string_view::npos ? tab : tab - p)));
      if (tab == std::string_view::npos) break;
      p = tab + 1;
    }
    rows.push_back(std::move(cells));
    // Remembered for each row, so that a last line written without a line break does not gain one.
    endsWithNewline.push_back(nl != std::string::npos);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  // A column's width counts only the cells that a tab ends, as in a block of consecutive rows.
  std::vector<std::size_t> widths;
  for (const auto& r : rows) {
    for (std::size_t c = 0; c + 1 < r.size(); ++c) {
      // Rows may have different numbers of cells, so the list grows when a longer row comes.
      if (widths.size() <= c) widths.resize(c + 1, 0);
      widths[c] = std::max(widths[c], textWidth(r[c]));
    }
  }
  std::string out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    for (std::size_t c = 0; c < r.size(); ++c) {
      out += r[c];
      // Cannot go below zero, because each cell padded here was counted in its column's width. In
      // a column 5 wide, "ab" gets 5 + 2 - 2 = 5 blanks.
      if (c + 1 < r.size()) out.append(widths[c] + 2 - textWidth(r[c]), ' ');
    }
    if (endsWithNewline[i]) out += '\n';
  }
  return out;
}

bool TabWriter::flush(std::FILE* out) {
  std::string text = render();
  // Emptied even when the write fails, so a later flush does not print these rows again.
  pending_.clear();
  bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  // fflush stands first so that it runs even after a short write; buffered output may fail only
  // here.
  return std::fflush(out) == 0 && ok;
}

}  // namespace quarro::cli
