// Percent-encoding with named sets of kept characters, the form encoding, and strict decoding of both.
#include "quarro/platform/foundation/PercentEncoding.hpp"

#include "quarro/platform/foundation/Hex.hpp"

namespace quarro::platform::foundation {
namespace {

// Works byte by byte, so a character of several UTF-8 bytes gets one escape for each byte the set
// does not keep: "é" becomes "%C3%A9".
std::string encode(std::string_view value, PercentSet set, bool blankAsPlus) {
  std::string out;
  out.reserve(value.size());
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    // The set is asked first, so a blank becomes "+" only when the set does not keep blanks.
    if (set.keeps(c)) {
      out += ch;
    } else if (blankAsPlus && c == ' ') {
      out += '+';
    } else {
      out += '%';
      appendHex(out, c, HexCase::upper);
    }
  }
  return out;
}

std::optional<std::string> decode(std::string_view value, bool plusAsBlank) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (plusAsBlank && value[i] == '+') {
      out += ' ';
      continue;
    }
    if (value[i] != '%') {
      out += value[i];
      continue;
    }
    // Both digits must be present, so "%4" at the end fails the whole text.
    if (i + 2 >= value.size()) return std::nullopt;
    const int hi = hexDigitValue(value[i + 1]);
    const int lo = hexDigitValue(value[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    // The loop's own step passes the last digit. Decoded characters are not scanned again, so
    // "%2541" gives "%41", not "A".
    i += 2;
  }
  return out;
}

}  // namespace

std::string percentEncode(std::string_view value, PercentSet set) {
  return encode(value, set, false);
}

std::string percentEncodeSegment(std::string_view value, PercentSet set) {
  // A segment that is just "." or ".." is a step within the path under URL rules, and a set that
  // keeps dots would let it through. Longer names such as "a..b" take the usual way.
  if (value == ".") return "%2E";
  if (value == "..") return "%2E%2E";
  return percentEncode(value, set);
}

std::optional<std::string> percentDecode(std::string_view value) {
  return decode(value, false);
}

// Cannot fail: a "%" without two hex digits after it is copied as it stands and reading goes on at
// the next character. "100%" stays the same and "%%41" becomes "%A".
std::string percentDecodeLoosely(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size()) {
      const int hi = hexDigitValue(value[i + 1]);
      const int lo = hexDigitValue(value[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += value[i];
  }
  return out;
}

std::string percentEncodeForm(std::string_view value) {
  return encode(value, PercentSet::unreserved(), true);
}

std::optional<std::string> percentDecodeForm(std::string_view value) {
  // Here "+" reads as a blank; percentDecode leaves it as a plus.
  return decode(value, true);
}

}  // namespace quarro::platform::foundation
