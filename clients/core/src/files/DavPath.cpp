// Request targets from share paths and share paths from server hrefs.
#include "quarro/client/files/DavPath.hpp"

#include "quarro/platform/foundation/PercentEncoding.hpp"

namespace quarro::client::files {

// Percent-encodes a path for the request line, with "/" for an empty one, and reduces a server's
// href to a comparable path: serverPath drops scheme and host, decodes, then trims trailing
// slashes.
std::string encodeDavPath(std::string_view path) {
  std::string out = platform::foundation::percentEncode(path, platform::foundation::PercentSet::path());
  if (out.empty()) out.push_back('/');
  return out;
}

std::string hrefPath(std::string_view href) {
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
  // Cut before decoding, or an encoded slash could pass for the one that starts the path.
  return trimTrailingSlashes(platform::foundation::percentDecodeLoosely(hrefPath(href)));
}

}  // namespace quarro::client::files
