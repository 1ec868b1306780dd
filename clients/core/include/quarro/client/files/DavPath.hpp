// Paths in the share: request targets from plain paths, and plain paths from the hrefs a server sends.
#pragma once

#include <string>
#include <string_view>

namespace quarro::client::files {

// Percent-encodes every byte but ASCII letters, digits and "-._~/"; an empty path becomes "/".
std::string encodeDavPath(std::string_view path);

// An absolute URL reduced to its path; any other text unchanged.
std::string hrefPath(std::string_view href);

// Drops trailing "/" while the text is at least two bytes long.
std::string trimTrailingSlashes(std::string path);

// hrefPath, the lenient percent decoding and trimTrailingSlashes in that order.
std::string serverPath(std::string_view href);

}  // namespace quarro::client::files
