// The sessions host requests travel on.
#include "streaming/HostHTTPClient.hpp"

namespace quarro::app {

HostTransport HostTransport::standard() {
  HostTransport transport;
  transport.plain = sharedUrlSession();
  transport.pinned = [](platform::net::HttpRequest, HostIdentity::TlsIdentity,
                        platform::security::Bytes) -> platform::dispatch::Async<platform::net::HttpResult> {
    co_return std::unexpected(
        platform::net::NetError{platform::net::NetErrorCode::tlsFailure, "pinned TLS is not available"});
  };
  return transport;
}

}  // namespace quarro::app
