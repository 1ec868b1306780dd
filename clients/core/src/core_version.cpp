// Version of the stream and WebDAV core, reported in logs.
#include "quarro/client/version.hpp"

namespace quarro::client {

const char* coreVersion() noexcept { return "0.1.0"; }

}  // namespace quarro::client
