// The streaming host's HTTP and HTTPS XML interface. Every request is a GET carrying "uniqueid" and a fresh
// "uuid" before its own query items; HTTPS presents the client identity and accepts only the host
// certificate pinned in `pinnedServerCertDER` (exact DER equality, nothing else is evaluated). The body,
// whatever the status, is read into a tree. URLs are never logged: the launch URL carries the stream key.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/net/Http.hpp"
#include "quarro/platform/security/Bytes.hpp"

#include "orchestrator/UrlSession.hpp"
#include "streaming/host/HostHTTPError.hpp"
#include "streaming/host/HostIdentity.hpp"
#include "streaming/host/XMLNode.hpp"

namespace quarro::app {

// How host requests travel: plain and pinned alike through one URL session; a TLS request carries its
// pinned context (the client identity and the host certificate), made afresh from the pin of that moment.
struct HostTransport {
  UrlSession session;
  // The process-wide session on the main executor.
  static HostTransport standard();
};

class HostHTTPClient {
 public:
  using QueryItems = std::vector<std::pair<std::string, std::string>>;
  template <class T>
  using Result = std::expected<T, HostHTTPError>;

  // Hosts expect this one value from every client.
  static constexpr const char* uniqueId = "8060700974CDEBCC";

  HostHTTPClient(std::string host, int httpPort, int httpsPort, std::shared_ptr<const HostIdentity> identity,
                 HostTransport transport = HostTransport::standard());

  std::string host;
  int httpPort;
  int httpsPort;
  std::shared_ptr<const HostIdentity> identity;
  // The certificate the host must present over TLS; read at each request.
  std::optional<platform::security::Bytes> pinnedServerCertDER;

  platform::dispatch::Async<Result<XMLNode>> getXML(std::string path, QueryItems query, bool overHTTPS);
  // "/pair" with "phrase" first, then `params`.
  platform::dispatch::Async<Result<XMLNode>> pair(std::string phrase, QueryItems params, bool overHTTPS);

  // 16 secure random bytes as 32 lower-case hexadecimal digits.
  static std::string randomUUIDHex();
  // The URL of a request (for tests; never for a log).
  std::optional<std::string> url(const std::string& path, const QueryItems& query, bool overHTTPS) const;

 private:
  HostTransport transport_;
};

}  // namespace quarro::app
