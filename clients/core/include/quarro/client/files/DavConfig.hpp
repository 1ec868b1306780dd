// Settings of one WebDAV client: where the file server is, the identity we show it and the certificate it
// must show us.
#pragma once

#include <cstdint>
#include <string>

namespace quarro::client::files {

struct TDavConfig {
  std::string host;  // resolved and connected to; with the port, every request's Host header
  int port = 0;
  std::string clientCertPEM;        // empty: no client identity is offered
  std::string clientKeyPEM;         // read only when clientCertPEM is set
  std::string pinnedServerCertPEM;  // the one certificate the server may present
  int timeoutSeconds = 30;          // longest an active exchange may go without progress
  // A reply body arriving slower than this many bytes per second over a whole window is given up on.
  std::uint32_t minBytesPerSecond = 1024;
  int slowWindowSeconds = 30;
};

}  // namespace quarro::client::files
