// Reading of PROPFIND replies: multistatus documents, HTTP dates and byte ranges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarro/client/files/DavEntry.hpp"

namespace quarro::client::files {

enum class MultistatusResult { read, unreadable, tooManyRows, tooLarge };

// What one document may hold: a server's reply, however long, costs at most this much memory.
struct MultistatusLimits {
  std::size_t rows = SIZE_MAX;
  std::uint64_t bytes = UINT64_MAX;
  // Bytes one response element may span, and bytes read without the parser yielding anything (one tag,
  // comment or declaration): a row however hostile stays small.
  std::size_t rowBytes = 1 << 20;
  // Elements open at once.
  std::size_t depth = 64;
};

// Reads a multistatus document in pieces as they arrive, cut anywhere, appending each row to `rows` as its
// response ends; which rows are kept is as for readMultistatus. Rows added are taken back unless the
// document is read whole.
class MultistatusStream {
 public:
  MultistatusStream(std::string_view requestPath, bool skipSelf, std::vector<TDavEntry>& rows,
                    MultistatusLimits limits);
  ~MultistatusStream();
  MultistatusStream(const MultistatusStream&) = delete;
  MultistatusStream& operator=(const MultistatusStream&) = delete;

  // False once the document is refused; what follows is then ignored.
  bool feed(std::string_view piece);
  // The document ends here.
  MultistatusResult finish();
  // Why the document was refused, for a log.
  std::string failure() const;

 private:
  struct Reader;
  std::unique_ptr<Reader> reader_;
};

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
