// HTTPS to a streaming host on the pinned mutual TLS context of platform/net: one connection per request,
// made with the pin current at that request, so a certificate pinned during pairing governs what follows.
#pragma once

#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/net/Http.hpp"
#include "quarro/platform/security/Bytes.hpp"

#include "streaming/host/HostIdentity.hpp"

namespace quarro::app {

struct PinnedHostSession {
  // A GET of `request.url` (https), answered whatever its status; the host's leaf must equal `pinnedDer`.
  static platform::dispatch::Async<platform::net::HttpResult> send(platform::net::HttpRequest request,
                                                                   HostIdentity::TlsIdentity identity,
                                                                   platform::security::Bytes pinnedDer);
};

}  // namespace quarro::app
