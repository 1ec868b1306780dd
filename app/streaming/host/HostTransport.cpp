// The sessions host requests travel on.
#include "streaming/host/HostHTTPClient.hpp"
#include "streaming/host/PinnedHostSession.hpp"

namespace quarro::app {

HostTransport HostTransport::standard() {
  HostTransport transport;
  transport.plain = sharedUrlSession();
  transport.pinned = &PinnedHostSession::send;
  return transport;
}

}  // namespace quarro::app
