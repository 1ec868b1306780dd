// Shared helpers of the WebDAV client's tests: configurations for the fake feed and for the real servers.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "quarro/client/files/DavConfig.hpp"
#include "quarro/testing/ApacheDavServer.hpp"
#include "quarro/testing/DavServer.hpp"
#include "quarro/testing/FakeChangeFeedServer.hpp"
#include "quarro/testing/StartApache.hpp"

namespace quarro::client::files::test {

// Fills a TDavConfig from a running test server: both overloads pin that server's certificate, and
// the one for a DavServer also sets the client certificate and key, which the fake feed's overload
// leaves at their defaults.
inline TDavConfig configFor(const testing::FakeChangeFeedServer& server, int timeoutSeconds = 30) {
  TDavConfig config;
  config.host = "127.0.0.1";
  config.port = server.port();
  config.pinnedServerCertPEM = server.identity().certPem;
  config.timeoutSeconds = timeoutSeconds;
  return config;
}

inline TDavConfig configFor(const testing::DavServer& server, int port = 0) {
  TDavConfig config;
  config.host = server.address();
  // Zero selects the port the server itself reports; another value sends the client elsewhere
  // while it still expects this server's certificate.
  config.port = port != 0 ? port : server.port();
  config.clientCertPEM = server.clientIdentity().certPem;
  config.clientKeyPEM = server.clientIdentity().keyPem;
  config.pinnedServerCertPEM = server.serverIdentity().certPem;
  config.timeoutSeconds = 30;
  return config;
}

}  // namespace quarro::client::files::test
