// PROPFIND replies: the multistatus reader for a few request paths, with and without the folder's own
// row, and the date and range readers on the same text.
#include <cstddef>
#include <cstdint>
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
      (void)files::parseMultistatus(body, path, rows, skipSelf);
    }
  }
  (void)files::parseHttpDate(body);
  (void)files::contentRangeStart(body);
  return 0;
}
