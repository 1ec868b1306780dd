// The SHA-256 digest (32 bytes).
#pragma once

#include "quarro/platform/security/Bytes.hpp"

namespace quarro::platform::security {

Bytes sha256(ByteView data);

}  // namespace quarro::platform::security
