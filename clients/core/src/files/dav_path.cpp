// Request targets from share paths and share paths from server hrefs.
#include "quarro/client/files/dav_path.hpp"

#include <quarro/platform/foundation/PercentEncoding.hpp>

namespace quarro::client::files {

namespace {

// Turns share paths into percent-encoded request targets and server hrefs into plain paths; for an
// href the origin is cut off first, then escapes are decoded, then trailing slashes go.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string encodeDavPath(std::string_view path) {
  std::string out = platform::foundation::percentEncode(path, platform::foundation::PercentSet::path());
  if (out.empty()) out.push_back('/');
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a cut-off or malformed escape such as "%4" or "%zz"
    // is copied as it stands; "%41" gives 4 * 16 + 1 = 65, 'A'.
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
  // Starting past "://" keeps its own slashes from matching; a host without a path gives "/".
  const auto slash = href.find('/', scheme + 3);
  if (slash == std::string_view::npos) return std::string(1, '/');
  return std::string(href.substr(slash));
}

// Stops at one character so that the root stays "/".
std::string trimTrailingSlashes(std::string path) {
  while (path.size() >= 2 && path.back() == '/') path.pop_back();
  return path;
}

std::string serverPath(std::string_view href) {
  // Decoding before trimming means a trailing "%2F" is removed too.
  return trimTrailingSlashes(percent_decode(href_path(href)));
}

}  // namespace quarro::client::files
