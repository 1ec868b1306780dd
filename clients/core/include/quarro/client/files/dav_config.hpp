// Settings of one WebDAV client: where the file server is, the identity we show it and the certificate it
// must show us.
#pragma once

#include <string>

namespace quarro::client::files {

struct TDavConfig {
  std::string host;  // resolved and connected to; also every request's Host header
  int port = 0;
  std::string clientCertPEM;        // empty: no client identity is offered
  std::string clientKeyPEM;         // read only when clientCertPEM is set
  std::string pinnedServerCertPEM;  // the one certificate the server may present
  int timeoutSeconds = 30;          // longest an active exchange may go without progress
};

}  // namespace quarro::client::files
