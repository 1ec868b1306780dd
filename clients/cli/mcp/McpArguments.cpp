// Decoding of incoming MCP objects and of the one flat record that holds every tool's arguments.
#include "mcp/McpArguments.hpp"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "quarro/platform/foundation/Hex.hpp"

#include "mcp/McpServer.hpp"
#include "support/Unicode.hpp"

namespace quarro::cli {

namespace {

using nlohmann::json;

// Absent and null both succeed and leave out as it was, so the default in McpArgs stands. A number
// written with a fraction, even 3.0, is refused.
bool readInt(const json* v, std::int64_t& out) {
  if (v == nullptr || v->is_null()) return true;
  // The library counts unsigned values as integers too, and parsing stores non-negative ones as
  // unsigned. They are kept out of this branch so that they reach the range check below.
  if (v->is_number_integer() && !v->is_number_unsigned()) {
    out = v->get<std::int64_t>();
    return true;
  }
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    // 9223372036854775808 is one past the signed maximum and would turn negative in the cast, so
    // it is refused.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    out = static_cast<std::int64_t>(u);
    return true;
  }
  return false;
}

bool readDouble(const json* v, double& out) {
  if (v == nullptr || v->is_null()) return true;
  // Whole numbers pass as well: 25 reads as 25.0.
  if (!v->is_number()) return false;
  out = v->get<double>();
  return true;
}

// A null element becomes an empty string, so positions are kept. On a wrong type the items read so
// far stay in out; decodeMcpArgs then drops the whole record.
bool readList(const json* v, std::vector<std::string>& out) {
  if (v == nullptr || v->is_null()) return true;
  if (!v->is_array()) return false;
  for (const auto& e : *v) {
    if (e.is_null()) {
      out.emplace_back();
    } else if (e.is_string()) {
      out.push_back(e.get<std::string>());
    } else {
      return false;
    }
  }
  return true;
}

void skipSpace(std::string_view t, std::size_t& i) {
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
}

// Moves past the string that starts at i; false when it does not end.
bool skipString(std::string_view t, std::size_t& i) {
  for (++i; i < t.size(); ++i) {
    // The character after a backslash is stepped over unseen, so an escaped quote does not end the
    // string.
    if (t[i] == '\\') {
      ++i;
    } else if (t[i] == '"') {
      ++i;
      return true;
    }
  }
  return false;
}

// Moves past the value that starts at i.
bool skipValue(std::string_view t, std::size_t& i) {
  if (i >= t.size()) return false;
  if (t[i] == '"') return skipString(t, i);
  int depth = 0;
  while (i < t.size()) {
    char c = t[i];
    if (c == '"') {
      if (!skipString(t, i)) return false;
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      // A closing bracket at depth 0 belongs to the object around the value. For 1} the scan stops
      // on the bracket and leaves it for the caller.
      if (depth == 0) return true;
      if (--depth == 0) {
        ++i;
        return true;
      }
    } else if (depth == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
      return true;
    }
    ++i;
  }
  // Running out of text is fine for a bare number or word, but not inside an open array or object.
  return depth == 0;
}

// Drops white space outside strings and rewrites a few characters inside them. Its input has been
// measured by skipValue, so the strings in it are known to end.
std::string compact(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size();) {
    if (raw[i] == '"') {
      std::size_t start = i;
      skipString(raw, i);
      // Inside strings the same escapes as every other written value.
      std::string_view s = raw.substr(start, i - start);
      for (std::size_t k = 0; k < s.size(); ++k) {
        char c = s[k];
        if (c == '<') {
          out += "\\u003c";
        } else if (c == '>') {
          out += "\\u003e";
        } else if (c == '&') {
          out += "\\u0026";
        } else if (s.substr(k).starts_with("\u2028") || s.substr(k).starts_with("\u2029")) {
          // Both separators are three bytes that differ in the last, so that byte picks the
          // escape. The loop's own step covers the first byte, and k += 2 the other two.
          out += s[k + 2] == '\xa8' ? "\\u2028" : "\\u2029";
          k += 2;
        } else if (static_cast<unsigned char>(c) >= 0x80) {
          // Bytes that are not UTF-8 are written back as U+FFFD, like every other text.
          std::size_t next = k;
          char32_t cp = detail::nextChar(s, next);
          // U+FFFD is both the mark for a bad byte and a character a client may really send.
          // Comparing the source bytes with EF BF BD tells the two apart.
          if (cp == U'\uFFFD' && s.substr(k, next - k) != "\xEF\xBF\xBD") {
            out += "\xEF\xBF\xBD";
          } else {
            out.append(s.substr(k, next - k));
          }
          k = next - 1;
        } else {
          out += c;
        }
      }
    } else {
      if (raw[i] != ' ' && raw[i] != '\t' && raw[i] != '\n' && raw[i] != '\r') out += raw[i];
      ++i;
    }
  }
  return out;
}

// Counts open brackets outside strings without building a value, so parseRequest can refuse a line
// before parsing it. With a limit of 512 the 513th open bracket returns true.
bool nestsDeeperThan(std::string_view t, std::size_t limit) {
  std::size_t depth = 0;
  for (std::size_t i = 0; i < t.size();) {
    char c = t[i];
    if (c == '"') {
      // A string that does not end makes the text invalid JSON, which is left for the parser to
      // reject.
      if (!skipString(t, i)) return false;
      continue;
    }
    if (c == '{' || c == '[') {
      if (++depth > limit) return true;
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    }
    ++i;
  }
  return false;
}

bool hex4(std::string_view t, std::size_t at, unsigned& out) {
  if (at + 4 > t.size()) return false;
  out = 0;
  for (std::size_t k = at; k < at + 4; ++k) {
    const int d = platform::foundation::hexDigitValue(t[k]);
    if (d < 0) return false;
    out = out * 16 + static_cast<unsigned>(d);
  }
  return true;
}

// The string starting at i, with invalid UTF-8 and unpaired surrogate escapes as U+FFFD.
void copyStringLeniently(std::string_view t, std::size_t& i, std::string& out) {
  out += t[i++];
  while (i < t.size()) {
    char c = t[i];
    if (c == '"') {
      out += t[i++];
      return;
    }
    if (c == '\\' && i + 1 < t.size() && t[i + 1] == 'u') {
      unsigned unit = 0, low = 0;
      // Without four hex digits this is no escape that can be repaired. The backslash is copied as
      // it is, and the parse that follows rejects the text.
      if (!hex4(t, i + 2, unit)) {
        out += t[i++];
        continue;
      }
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 11 < t.size() && t[i + 6] == '\\' && t[i + 7] == 'u' &&
          hex4(t, i + 8, low) && low >= 0xDC00 && low <= 0xDFFF) {
        out.append(t.substr(i, 12));
        // Only the six characters of the lone half are used up, so an escape right after it is
        // examined afresh.
        i += 12;
      } else if (unit >= 0xD800 && unit <= 0xDFFF) {
        out += "\\ufffd";
        i += 6;
      } else {
        out.append(t.substr(i, 6));
        i += 6;
      }
      continue;
    }
    if (c == '\\' && i + 1 < t.size()) {
      out.append(t.substr(i, 2));
      i += 2;
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x80) {
      out += t[i++];
      continue;
    }
    std::size_t start = i;
    char32_t cp = detail::nextChar(t, i);
    if (cp == U'\uFFFD' && t.substr(start, i - start) != "\xEF\xBF\xBD") {
      out += "\\ufffd";
    } else {
      out.append(t.substr(start, i - start));
    }
  }
}

// The text with the repairs parseRequest promises; numbers and structure otherwise untouched.
std::string lenientText(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  for (std::size_t i = 0; i < t.size();) {
    char c = t[i];
    if (c == '"') {
      copyStringLeniently(t, i, out);
      continue;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t start = i;
      while (i < t.size() && (std::isdigit(static_cast<unsigned char>(t[i])) || t[i] == '-' || t[i] == '+' ||
                              t[i] == '.' || t[i] == 'e' || t[i] == 'E')) {
        ++i;
      }
      std::string number(t.substr(start, i - start));
      errno = 0;
      double v = std::strtod(number.c_str(), nullptr);
      // ERANGE is also set for numbers too small to hold, so the infinity test is needed: 1e400
      // becomes the largest double, while 1e-400 is kept as written.
      if (errno == ERANGE && (v == HUGE_VAL || v == -HUGE_VAL)) {
        out += v < 0 ? "-1.7976931348623157e308" : "1.7976931348623157e308";
      } else {
        out += number;
      }
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace

json parseRequest(std::string_view text) {
  if (nestsDeeperThan(text, maxRequestNesting)) return json(json::value_t::discarded);
  // The false argument makes a syntax error come back as a discarded value instead of an
  // exception. The repair pass runs only after this strict parse fails, so valid lines are parsed
  // as sent.
  auto value = json::parse(text, nullptr, false);
  if (!value.is_discarded()) return value;
  return json::parse(lenientText(text), nullptr, false);
}

std::optional<std::string> rawMember(std::string_view t, const std::string& key) {
  std::size_t i = 0;
  skipSpace(t, i);
  if (i >= t.size() || t[i] != '{') return std::nullopt;
  ++i;
  std::optional<std::string_view> exact, folded;
  for (;;) {
    skipSpace(t, i);
    if (i >= t.size() || t[i] != '"') break;
    std::size_t keyStart = i;
    if (!skipString(t, i)) return std::nullopt;
    // The key is decoded before it is compared, so one written with escapes still matches.
    auto name = json::parse(t.substr(keyStart, i - keyStart), nullptr, false);
    if (!name.is_string()) return std::nullopt;
    skipSpace(t, i);
    if (i >= t.size() || t[i] != ':') return std::nullopt;
    ++i;
    skipSpace(t, i);
    std::size_t valueStart = i;
    if (!skipValue(t, i)) return std::nullopt;
    std::string_view value = t.substr(valueStart, i - valueStart);
    // A later duplicate replaces an earlier one, as in the parsed value: {"id":1,"id":2} gives 2.
    // An exact name wins over a folded one wherever it stands.
    if (name.get_ref<const std::string&>() == key) {
      exact = value;
    } else if (equalFold(name.get_ref<const std::string&>(), key)) {
      folded = value;
    }
    skipSpace(t, i);
    if (i < t.size() && t[i] == ',') ++i;
  }
  if (exact) return compact(*exact);
  if (folded) return compact(*folded);
  return std::nullopt;
}

const json* findMember(const json& object, const std::string& key) {
  if (!object.is_object()) return nullptr;
  // The pointer refers into the object passed in and is good only while that object lives
  // unchanged.
  if (auto it = object.find(key); it != object.end()) return &*it;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (equalFold(it.key(), key)) return &*it;
  }
  return nullptr;
}

std::optional<std::string> decodeString(const json& object, const std::string& key) {
  const json* v = findMember(object, key);
  if (v == nullptr || v->is_null()) return std::string();
  if (!v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

Result<McpArgs> decodeMcpArgs(const json& value) {
  McpArgs a;
  // Null arguments count as none given and yield the defaults.
  if (value.is_null()) return a;
  if (!value.is_object()) return fail("arguments are not an object");
  // Ties each text argument's JSON name to its field, and the two can differ, as stdin and
  // stdinText do. A new text argument needs a row here; names not listed here or below are ignored
  // without an error.
  struct Text {
    const char* key;
    std::string* field;
  } texts[] = {
      {"workspace", &a.workspace},
      {"topic", &a.topic},
      {"machine", &a.machine},
      {"name", &a.name},
      {"size", &a.size},
      {"command", &a.command},
      {"job", &a.job},
      {"confirm", &a.confirm},
      {"path", &a.path},
      {"content", &a.content},
      {"description", &a.description},
      {"verb", &a.verb},
      {"after", &a.after},
      {"stdin", &a.stdinText},
      {"for", &a.waitFor},
      {"organization", &a.organization},
      {"email", &a.email},
      {"role", &a.role},
  };
  for (const auto& t : texts) {
    auto s = decodeString(value, t.key);
    if (!s) return fail(std::string("argument ") + t.key + " is not a string");
    *t.field = std::move(*s);
  }
  // Reading stops at the first wrong type. Fields filled before that do no harm, because the
  // record is dropped with the failure.
  if (!readInt(findMember(value, "version"), a.version) ||
      !readInt(findMember(value, "seconds"), a.seconds) ||
      !readDouble(findMember(value, "monthly_usd"), a.monthlyUsd) ||
      !readList(findMember(value, "apps"), a.apps) ||
      !readList(findMember(value, "workspaces"), a.workspaces) ||
      !readList(findMember(value, "add"), a.add) || !readList(findMember(value, "remove"), a.remove)) {
    return fail("an argument has the wrong type");
  }
  return a;
}

}  // namespace quarro::cli
