// Version of the stream and WebDAV core.
#pragma once

namespace quarro::client {

const char* coreVersion() noexcept;

}  // namespace quarro::client
