// Change-feed replies, and the next request written with the token a reply gave.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzTarget.hpp"
#include "quarro/client/files/DavChanges.hpp"

using namespace quarro::client;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  files::TDavChanges changes;
  if (files::parseChangesResponse(std::string_view(reinterpret_cast<const char*>(data), size), changes)) {
    (void)files::changesRequestBody(changes.token, 25);
  }
  return 0;
}
