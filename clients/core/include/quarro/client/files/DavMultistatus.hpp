// Reading of PROPFIND replies: multistatus documents, HTTP dates and byte ranges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarro/client/files/DavEntry.hpp"

namespace quarro::client::files {

enum class MultistatusResult { read, unreadable, tooManyRows };

// Appends one row per response that names the asked item (skipSelf false) or one of its children
// (skipSelf true); rows named ".", "..", or holding NUL or a line feed are dropped. Nothing is added when
// the body is not a multistatus document or would give more than `rowLimit` rows.
MultistatusResult readMultistatus(std::string_view body, std::string_view requestPath,
                                  std::vector<TDavEntry>& rows, bool skipSelf, std::size_t rowLimit);

// readMultistatus without a row limit; false (nothing added) unless the document was read.
bool parseMultistatus(std::string_view body, std::string_view requestPath, std::vector<TDavEntry>& rows,
                      bool skipSelf);

// "Sun, 06 Nov 1994 08:49:37 GMT" to seconds since 1970; 0 for any other form or an earlier moment.
std::int64_t parseHttpDate(std::string_view text);

// The start offset of a Content-Range value "bytes S-E/...".
std::optional<std::uint64_t> contentRangeStart(std::string_view value);

}  // namespace quarro::client::files
