// PROPFIND replies: the multistatus reader for a few request paths, with and without the folder's own
// row, whole and in pieces (which must read alike), and the date and range readers on the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "FuzzTarget.hpp"
#include "quarro/client/files/DavMultistatus.hpp"

using namespace quarro::client;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  for (std::string_view path : {"/", "/projects/", "/a%20b/c", ""}) {
    for (bool skipSelf : {true, false}) {
      std::vector<files::TDavEntry> rows;
      const bool whole = files::parseMultistatus(body, path, rows, skipSelf);
      std::vector<files::TDavEntry> pieces;
      files::MultistatusStream stream(path, skipSelf, pieces, {});
      const std::size_t cut = size == 0 ? 1 : 1 + data[0] % 13;
      for (std::size_t at = 0; at < body.size(); at += cut) stream.feed(body.substr(at, cut));
      const bool streamed = stream.finish() == files::MultistatusResult::read;
      if (whole != streamed || (whole && rows != pieces)) std::abort();
    }
  }
  (void)files::parseHttpDate(body);
  (void)files::contentRangeStart(body);
  return 0;
}
