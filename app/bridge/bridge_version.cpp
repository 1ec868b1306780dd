// Version of the facades, matching the core they wrap.
#include "bridge_version.hpp"

#include "quarro/client/version.hpp"

namespace quarro::bridge {

const char* bridgeVersion() noexcept { return quarro::client::coreVersion(); }

}  // namespace quarro::bridge
