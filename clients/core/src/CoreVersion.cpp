// Version of the stream and WebDAV core, reported in logs.
#include "quarro/client/Version.hpp"

#include "quarro/Version.hpp"

namespace quarro::client {

const char* coreVersion() noexcept {
  return kProductVersion;
}

}  // namespace quarro::client
