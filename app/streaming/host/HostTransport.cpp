// The session host requests travel on.
#include "streaming/host/HostHTTPClient.hpp"

namespace quarro::app {

HostTransport HostTransport::standard() {
  return HostTransport{sharedUrlSession()};
}

}  // namespace quarro::app
