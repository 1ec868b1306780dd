// Secret masking for log lines: a hand-written scanner, linear in the text, with no regular expressions.
#include "quarro/platform/log/Redaction.hpp"

#include <array>
#include <cctype>
#include <cstdint>
#include <mutex>
#include <span>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include "quarro/platform/foundation/Hex.hpp"

namespace quarro::platform::log {
namespace {

// A random key per process: hints match within one run and cannot be checked against guesses offline.
const std::array<unsigned char, 32>& hintKey() {
  static const std::array<unsigned char, 32> key = [] {
    std::array<unsigned char, 32> k{};
    if (RAND_bytes(k.data(), static_cast<int>(k.size())) != 1) {
      // Without randomness fall back to a key that still never reveals the secret's bytes.
      for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<unsigned char>(i * 131 + 7);
    }
    return k;
  }();
  return key;
}

bool isNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
}

bool isBase64UrlChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool isHeaderName(std::string_view name) {
  return name == "authorization" || name == "proxy-authorization" || name == "cookie" || name == "set-cookie";
}

bool isSecretName(std::string_view name) {
  if (isHeaderName(name)) return true;
  static constexpr std::array<std::string_view, 4> exact{"access", "refresh", "pin", "code_verifier"};
  for (auto e : exact) {
    if (name == e) return true;
  }
  static constexpr std::array<std::string_view, 8> suffixes{
      "token", "password", "passwd", "secret", "key", "credential", "credentials", "passphrase"};
  for (auto s : suffixes) {
    if (endsWith(name, s)) return true;
  }
  return false;
}

bool isValueEnd(char c) {
  switch (c) {
    case '&':
    case ';':
    case ',':
    case '"':
    case '\'':
    case '}':
    case ']':
    case ')':
    case '>':
    case '#':
      return true;
    default:
      return std::isspace(static_cast<unsigned char>(c)) != 0;
  }
}

// Keeps an authentication scheme ("Bearer", "Basic") readable and hides what follows it.
std::string maskHeaderValue(std::string_view value) {
  auto space = value.find(' ');
  if (space != std::string_view::npos && space > 0) {
    auto scheme = value.substr(0, space);
    bool alpha = true;
    for (char c : scheme) alpha = alpha && std::isalpha(static_cast<unsigned char>(c)) != 0;
    if (alpha) return std::string(scheme) + " " + redact(value.substr(space + 1));
  }
  return redact(value);
}

// A JSON Web Token: three non-empty base64url segments joined by dots, the header starting with "eyJ".
std::size_t jwtLength(std::string_view text, std::size_t i) {
  if (text.substr(i, 3) != "eyJ") return 0;
  std::size_t j = i;
  int dots = 0;
  bool emptySegment = false;
  std::size_t segment = 0;
  while (j < text.size() && (isBase64UrlChar(text[j]) || text[j] == '.')) {
    if (text[j] == '.') {
      if (segment == 0) emptySegment = true;
      ++dots;
      segment = 0;
    } else {
      ++segment;
    }
    ++j;
  }
  if (dots != 2 || emptySegment || segment == 0) return 0;
  return j - i;
}

// A PEM block whose label names a private key, up to and including its end line (or the text's end).
std::size_t privateKeyBlockLength(std::string_view text, std::size_t i) {
  static constexpr std::string_view begin = "-----BEGIN ";
  if (text.substr(i, begin.size()) != begin) return 0;
  auto headerEnd = text.find("-----", i + begin.size());
  if (headerEnd == std::string_view::npos) return 0;
  auto label = text.substr(i + begin.size(), headerEnd - i - begin.size());
  if (!endsWith(label, "PRIVATE KEY")) return 0;
  auto endLine = text.find("-----END ", headerEnd + 5);
  if (endLine == std::string_view::npos) return text.size() - i;
  auto endClose = text.find("-----", endLine + 9);
  if (endClose == std::string_view::npos) return text.size() - i;
  return endClose + 5 - i;
}

// A quoted value starting at text[k] (the quote); returns the position after the closing quote.
std::size_t quotedEnd(std::string_view text, std::size_t k) {
  char quote = text[k];
  std::size_t j = k + 1;
  while (j < text.size() && text[j] != quote) {
    if (text[j] == '\\' && j + 1 < text.size()) ++j;
    ++j;
  }
  return j < text.size() ? j + 1 : j;
}

}  // namespace

std::string redact(std::string_view secret) {
  if (secret.empty()) return "<empty>";
  const auto& key = hintKey();
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int macLength = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), mac,
           &macLength) == nullptr ||
      macLength < 4) {
    return "<redacted>";
  }
  return "<redacted:" + foundation::hexEncode(std::span(mac, 4)) + ">";
}

std::string maskSecrets(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    bool atWordStart = i == 0 || !isNameChar(text[i - 1]);
    if (text[i] == '-') {
      if (auto length = privateKeyBlockLength(text, i)) {
        out += redact(text.substr(i, length));
        i += length;
        continue;
      }
    }
    if (atWordStart && text[i] == 'e') {
      if (auto length = jwtLength(text, i)) {
        out += redact(text.substr(i, length));
        i += length;
        continue;
      }
    }
    if (!atWordStart || !isNameChar(text[i])) {
      out += text[i++];
      continue;
    }

    const std::size_t start = i;
    std::size_t j = i;
    while (j < n && isNameChar(text[j])) ++j;
    const auto name = lower(text.substr(i, j - i));
    out.append(text.substr(i, j - i));
    i = j;

    // "Bearer <token>" outside any header.
    if (text.substr(start, j - start) == "Bearer" && (start == 0 || text[start - 1] != '=') && j + 1 < n &&
        text[j] == ' ' && !isValueEnd(text[j + 1])) {
      std::size_t k = j + 1;
      while (k < n && !isValueEnd(text[k])) ++k;
      out += ' ';
      out += redact(text.substr(j + 1, k - j - 1));
      i = k;
      continue;
    }
    if (!isSecretName(name)) continue;

    // The name may be a JSON member name ("name": ...), a parameter (name=...) or a field (name: ...).
    std::size_t k = j;
    bool quotedName = start > 0 && text[start - 1] == '"' && k < n && text[k] == '"';
    if (quotedName) ++k;
    while (k < n && (text[k] == ' ' || text[k] == '\t')) ++k;
    if (k >= n || (text[k] != '=' && text[k] != ':')) continue;
    const bool colon = text[k] == ':';
    const bool header = isHeaderName(name) && colon && !quotedName;
    ++k;
    while (colon && k < n && (text[k] == ' ' || text[k] == '\t')) ++k;
    out.append(text.substr(j, k - j));

    if (k < n && (text[k] == '"' || text[k] == '\'')) {
      std::size_t end = quotedEnd(text, k);
      bool closed = end > k + 1 && text[end - 1] == text[k];
      auto inner = text.substr(k + 1, (closed ? end - 1 : end) - k - 1);
      out += text[k];
      out += isHeaderName(name) ? maskHeaderValue(inner) : redact(inner);
      if (closed) out += text[k];
      i = end;
    } else if (header) {
      std::size_t end = k;
      while (end < n && text[end] != '\r' && text[end] != '\n') ++end;
      if (end > k) out += maskHeaderValue(text.substr(k, end - k));
      i = end;
    } else {
      std::size_t end = k;
      while (end < n && !isValueEnd(text[end])) ++end;
      if (end > k) out += redact(text.substr(k, end - k));
      i = end;
    }
  }
  return out;
}

}  // namespace quarro::platform::log
