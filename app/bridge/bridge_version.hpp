// Version of the facades, matching the core they wrap.
#pragma once

namespace quarro::bridge {

const char* bridgeVersion() noexcept;

}  // namespace quarro::bridge
