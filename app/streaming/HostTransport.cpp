// The sessions host requests travel on.
#include "streaming/HostHTTPClient.hpp"
#include "streaming/PinnedHostSession.hpp"

namespace quarro::app {

HostTransport HostTransport::standard() {
  HostTransport transport;
  transport.plain = sharedUrlSession();
  transport.pinned = &PinnedHostSession::send;
  return transport;
}

}  // namespace quarro::app
