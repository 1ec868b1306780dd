// Request targets from share paths and share paths from server hrefs.
#include "quarro/client/files/dav_path.hpp"

namespace quarro::client::files {

namespace {

bool passesUnencoded(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '/' || c == '_' || c == '~';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string encodeDavPath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (passesUnencoded(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  if (out.empty()) out.push_back('/');
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hexValue(text[i + 1]);
      const int lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string href_path(std::string_view href) {
  const auto scheme = href.find("://");
  if (scheme == std::string_view::npos) return std::string(href);
  const auto slash = href.find('/', scheme + 3);
  if (slash == std::string_view::npos) return std::string(1, '/');
  return std::string(href.substr(slash));
}

std::string trimTrailingSlashes(std::string path) {
  while (path.size() >= 2 && path.back() == '/') path.pop_back();
  return path;
}

std::string serverPath(std::string_view href) {
  return trimTrailingSlashes(percent_decode(href_path(href)));
}

}  // namespace quarro::client::files
