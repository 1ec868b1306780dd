/*
 * Turns a string of inline Markdown into styled text runs, handling backslash escapes, code spans,
 * links and emphasis in one left-to-right scan. At each special character the scan looks ahead for
 * the matching closer, emits the plain text pending before it, then recurses into the enclosed
 * range with an extended style. A marker with no valid closer stays in the output as literal text.
 * The failures reported are invalid UTF-8 and too much nesting, and either one discards the whole
 * result. Runs collect in one list shared by all recursion levels, so output order follows source
 * order.
 */
#include "quarro/platform/ui/Markdown.hpp"

#include "quarro/platform/foundation/Utf8.hpp"

#include <optional>

namespace quarro::platform::ui {

namespace {

// Bounds the recursion of `inlines`: the top level is depth 0, so 16 nested links or emphases
// parse and a 17th fails.
constexpr int maxDepth = 16;

struct Style {
  bool bold = false;
  bool italic = false;
  bool code = false;
  std::optional<std::string> link;
};

bool isPunctuation(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
// Bytes from 0x80 up belong to multi-byte UTF-8 characters and count as word characters, so an
// underscore between accented letters does not start emphasis.
bool isAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         static_cast<unsigned char>(c) >= 0x80;
}

class Reader {
 public:
  Reader(std::string_view s, std::optional<Color> linkColor) : s_(s), linkColor_(linkColor) {}

  // Works once per reader, because the collected runs are moved out at the end.
  std::expected<std::vector<TextRun>, MarkdownError> run() {
    if (!foundation::isValidUtf8(s_)) return std::unexpected(MarkdownError{"the text is not UTF-8", 0});
    if (auto r = inlines(0, s_.size(), Style{}, 0); !r) return std::unexpected(r.error());
    return std::move(runs_);
  }

 private:
  std::string_view s_;
  std::optional<Color> linkColor_;
  std::vector<TextRun> runs_;

  // Extends the previous run when the style is equal, so pieces split by an escape rejoin: `a\*b`
  // arrives as `a` and `*b` and ends as one run. Colour is left out of the comparison because it
  // follows from the link.
  void emit(std::string_view text, const Style& st) {
    if (text.empty()) return;
    auto same = [&](const TextRun& r) {
      return r.link == st.link && r.monospaced == st.code && r.italic == st.italic &&
             r.weight == (st.bold ? std::optional(FontWeight::bold) : std::nullopt);
    };
    if (!runs_.empty() && same(runs_.back())) {
      runs_.back().text += text;
      return;
    }
    TextRun r;
    r.text = std::string(text);
    r.link = st.link;
    if (st.link) r.color = linkColor_;
    r.monospaced = st.code;
    r.italic = st.italic;
    if (st.bold) r.weight = FontWeight::bold;
    runs_.push_back(std::move(r));
  }

  // The end of a run of `n` backticks closing a code span opened before `from`, or nothing.
  std::optional<std::size_t> codeClose(std::size_t from, std::size_t end, std::size_t n) const {
    for (std::size_t i = from; i < end;) {
      if (s_[i] != '`') {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < end && s_[j] == '`') ++j;
      // Only a run of exactly `n` closes. In `` `a``b` `` the double run is stepped over whole and
      // the last single backtick is the closer.
      if (j - i == n) return i;
      i = j;
    }
    return std::nullopt;
  }

  // The `]` matching the `[` at `open`, skipping escapes and code spans.
  std::optional<std::size_t> bracketClose(std::size_t open, std::size_t end) const {
    // The scan starts on the opening bracket itself, which raises the level to 1, so the matching
    // `]` is the one that brings it back to 0.
    int level = 0;
    for (std::size_t i = open; i < end; ++i) {
      char c = s_[i];
      if (c == '\\' && i + 1 < end) {
        ++i;
      } else if (c == '`') {
        std::size_t j = i;
        while (j < end && s_[j] == '`') ++j;
        if (auto close = codeClose(j, end, j - i))
          i = *close + (j - i) - 1;
        else
          i = j - 1;
      } else if (c == '[') {
        ++level;
      } else if (c == ']' && --level == 0) {
        return i;
      }
    }
    return std::nullopt;
  }

  struct Destination {
    std::string address;
    std::size_t end;  // after the closing parenthesis
  };

  // `(address)`, `(<address>)` or either with a quoted title, starting at `open` (a parenthesis).
  std::optional<Destination> destination(std::size_t open, std::size_t end) const {
    std::size_t i = open + 1;
    auto skipSpace = [&] {
      while (i < end && isSpace(s_[i])) ++i;
    };
    skipSpace();
    std::string address;
    if (i < end && s_[i] == '<') {
      ++i;
      while (i < end && s_[i] != '>') {
        // An address in angle brackets may hold spaces, but a line end or a second `<` rejects the
        // destination.
        if (s_[i] == '\n' || s_[i] == '<') return std::nullopt;
        if (s_[i] == '\\' && i + 1 < end && isPunctuation(s_[i + 1])) ++i;
        address += s_[i++];
      }
      if (i >= end) return std::nullopt;
      ++i;
    } else {
      int depth = 0;
      while (i < end && !isSpace(s_[i]) && static_cast<unsigned char>(s_[i]) >= 0x20) {
        char c = s_[i];
        if (c == '(') ++depth;
        // Balanced parentheses belong to the address: in `(a(b)c)` the depth goes 1, 0, and the
        // last `)` finds 0 and stops the loop. That leaves -1, which is why the check below tests
        // only for a positive depth.
        if (c == ')' && depth-- == 0) break;
        // Runs after the parenthesis counting, so an escaped parenthesis is added to the address
        // without changing the depth.
        if (c == '\\' && i + 1 < end && isPunctuation(s_[i + 1])) c = s_[++i];
        address += c;
        ++i;
      }
      if (depth > 0) return std::nullopt;
    }
    skipSpace();
    // The title is only checked for its closing quote and then dropped; it is not part of the
    // result.
    if (i < end && (s_[i] == '"' || s_[i] == '\'' || s_[i] == '(')) {
      char close = s_[i] == '(' ? ')' : s_[i];
      ++i;
      while (i < end && s_[i] != close) i += s_[i] == '\\' && i + 1 < end ? 2 : 1;
      if (i >= end) return std::nullopt;
      ++i;
      skipSpace();
    }
    if (i >= end || s_[i] != ')') return std::nullopt;
    return Destination{address, i + 1};
  }

  // Whether a delimiter run [i, j) can open or close emphasis.
  bool canOpen(std::size_t i, std::size_t j, std::size_t end) const {
    // A run followed by a space or the end of the range cannot open. If punctuation follows, a
    // space or punctuation must also come before. An underscore further needs a non-word character
    // before it, so `snake_case` stays plain while `a*b*` gets emphasis.
    if (j >= end || isSpace(s_[j])) return false;
    char before = i == 0 ? ' ' : s_[i - 1];
    bool left = !isPunctuation(s_[j]) || isSpace(before) || isPunctuation(before);
    return left && (s_[i] == '*' || !isAlnum(before));
  }
  // Mirror of `canOpen`. A run at `start` has nothing before it to close, and the end of the range
  // counts as a space.
  bool canClose(std::size_t i, std::size_t j, std::size_t start, std::size_t end) const {
    if (i == start || isSpace(s_[i - 1])) return false;
    char after = j >= end ? ' ' : s_[j];
    bool right = !isPunctuation(s_[i - 1]) || isSpace(after) || isPunctuation(after);
    return right && (s_[i] == '*' || !isAlnum(after));
  }

  // The start of a run of exactly `n` `c` that closes emphasis opened before `from`, or nothing. Runs that
  // open the same emphasis in between are closed first, so `*a *b* c*` nests.
  std::optional<std::size_t> emphasisClose(std::size_t from, std::size_t start, std::size_t end, char c,
                                           std::size_t n) const {
    int level = 0;
    for (std::size_t i = from; i < end;) {
      char x = s_[i];
      // Escapes, code spans and bracketed text are jumped over, so a delimiter inside them cannot
      // end the emphasis.
      if (x == '\\') {
        i += 2;
      } else if (x == '`') {
        std::size_t j = i;
        while (j < end && s_[j] == '`') ++j;
        auto close = codeClose(j, end, j - i);
        i = close ? *close + (j - i) : j;
      } else if (x == '[') {
        auto close = bracketClose(i, end);
        i = close ? *close + 1 : i + 1;
      } else if (x == c) {
        std::size_t j = i;
        while (j < end && s_[j] == c) ++j;
        // Closing is tried before opening, so a run that could do both ends the innermost
        // emphasis. Runs of another length are skipped whole.
        if (j - i == n && canClose(i, j, start, end)) {
          if (level == 0) return i;
          --level;
        } else if (j - i == n && canOpen(i, j, end)) {
          ++level;
        }
        i = j;
      } else {
        ++i;
      }
    }
    return std::nullopt;
  }

  // Parses [start, end) in style `st`. `text` marks the first character not yet emitted, so each
  // construct must flush up to its start and then move `text` and `i` together past its end.
  std::expected<void, MarkdownError> inlines(std::size_t start, std::size_t end, const Style& st, int depth) {
    if (depth > maxDepth) return std::unexpected(MarkdownError{"emphasis or links nested too deeply", start});
    std::size_t text = start;
    auto flush = [&](std::size_t upTo) { emit(s_.substr(text, upTo - text), st); };
    for (std::size_t i = start; i < end;) {
      char c = s_[i];
      if (c == '\\' && i + 1 < end && isPunctuation(s_[i + 1])) {
        // Pending text restarts at the escaped character, which drops the backslash and keeps the
        // character from being read as a marker.
        flush(i);
        text = i + 1;
        i += 2;
        continue;
      }
      if (c == '`') {
        std::size_t j = i;
        while (j < end && s_[j] == '`') ++j;
        auto n = j - i;
        auto close = codeClose(j, end, n);
        if (!close) {
          i = j;
          continue;
        }
        flush(i);
        // Line ends become spaces; one space is taken off both ends when both have one.
        std::string code(s_.substr(j, *close - j));
        for (auto& ch : code)
          if (ch == '\n') ch = ' ';
        // Makes `` `` ` `` `` yield a single backtick. A span of nothing but spaces is kept as it
        // is.
        if (code.size() >= 2 && code.front() == ' ' && code.back() == ' ' &&
            code.find_first_not_of(' ') != std::string::npos)
          code = code.substr(1, code.size() - 2);
        Style inner = st;
        inner.code = true;
        emit(code, inner);
        i = text = *close + n;
        continue;
      }
      // Inside a link a further `[` is ordinary text, so links never nest.
      if (c == '[' && !st.link) {
        if (auto close = bracketClose(i, end); close && *close + 1 < end && s_[*close + 1] == '(') {
          if (auto dest = destination(*close + 1, end)) {
            flush(i);
            Style inner = st;
            inner.link = dest->address;
            if (auto r = inlines(i + 1, *close, inner, depth + 1); !r) return r;
            i = text = dest->end;
            continue;
          }
        }
        // Steps over the bracket alone, so emphasis and code within the failed link are still
        // parsed.
        ++i;
        continue;
      }
      if (c == '*' || c == '_') {
        std::size_t j = i;
        while (j < end && s_[j] == c) ++j;
        auto n = j - i;
        // One delimiter gives italic, two bold, three both; four or more stay literal. The outer
        // style is kept, so `**a *b***` is not needed to combine them: `***a***` sets both at
        // once.
        if (n <= 3 && canOpen(i, j, end)) {
          if (auto close = emphasisClose(j, start, end, c, n)) {
            flush(i);
            Style inner = st;
            inner.italic = inner.italic || n != 2;
            inner.bold = inner.bold || n >= 2;
            if (auto r = inlines(j, *close, inner, depth + 1); !r) return r;
            i = text = *close + n;
            continue;
          }
        }
        i = j;
        continue;
      }
      ++i;
    }
    // Emits the tail after the last construct, or the whole range if none was found.
    flush(end);
    return {};
  }
};

}  // namespace

std::expected<std::vector<TextRun>, MarkdownError> parseInlineMarkdown(std::string_view source,
                                                                       std::optional<Color> linkColor) {
  return Reader(source, linkColor).run();
}

}  // namespace quarro::platform::ui
