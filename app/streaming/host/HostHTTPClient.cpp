// One GET per call: refuse unpinned TLS before anything is sent, build the URL, send, read the tree.
#include "streaming/host/HostHTTPClient.hpp"

#include "quarro/platform/foundation/Hex.hpp"
#include "quarro/platform/net/PinnedTls.hpp"
#include "quarro/platform/security/RandomSource.hpp"

namespace quarro::app {

namespace {

using platform::net::NetError;
using platform::net::NetErrorCode;

// Made per request from the pin current then, so a certificate pinned during pairing governs what follows.
// Bytes that are no certificate pin nothing, and then no handshake completes.
std::expected<std::shared_ptr<platform::net::PinnedTlsContext>, NetError> pinnedContext(
    HostIdentity::TlsIdentity identity, const platform::security::Bytes& pinnedDer) {
  // A failed parse is not reported here: the empty pin takes its place, and the request fails
  // later, at the handshake.
  auto pin = platform::net::PinnedCertificate::fromDer(pinnedDer);
  auto context = platform::net::PinnedTlsContext::make(
      platform::net::TlsClientIdentity{std::move(identity.certificatePem), std::move(identity.privateKeyPem)},
      pin.value_or(platform::net::PinnedCertificate{}));
  // The prefix marks a failure in loading our own certificate or key, which happens before any
  // connection, apart from TLS errors the transport reports.
  if (!context)
    return std::unexpected(
        NetError{NetErrorCode::tlsFailure, "client identity: " + context.error().message()});
  return std::make_shared<platform::net::PinnedTlsContext>(std::move(*context));
}

}  // namespace

// The switch has no default, so a compiler can warn when a new kind is left out; the last return
// covers a value outside the enumeration.
std::string HostHTTPError::description() const {
  switch (kind) {
    case Kind::network:
      return cause ? "network: " + cause->message : "network";
    case Kind::badURL:
      return "bad URL";
    case Kind::emptyBody:
      return "empty body";
    case Kind::parse:
      return "unreadable reply";
    case Kind::notPinned:
      return "no pinned host certificate";
  }
  return "unknown";
}

// In the initialisers the inner names are the parameters, which hide the members of the same name.
// No certificate is pinned yet, so HTTPS requests are refused until one is set.
HostHTTPClient::HostHTTPClient(std::string host, int httpPort, int httpsPort,
                               std::shared_ptr<const HostIdentity> identity, HostTransport transport)
    : host(std::move(host)),
      httpPort(httpPort),
      httpsPort(httpsPort),
      identity(std::move(identity)),
      transport_(std::move(transport)) {}

std::string HostHTTPClient::randomUUIDHex() {
  auto bytes = platform::security::systemRandom().bytes(16);
  return platform::foundation::hexEncode(bytes ? *bytes : platform::security::Bytes(16, 0));
}

// Gives nothing for an empty host, a path without its leading slash or a port outside 1 to 65535;
// getXML reports each of these as badURL.
std::optional<std::string> HostHTTPClient::url(const std::string& path, const QueryItems& query,
                                               bool overHTTPS) const {
  if (host.empty() || !path.starts_with("/")) return std::nullopt;
  const int port = overHTTPS ? httpsPort : httpPort;
  if (port <= 0 || port > 65535) return std::nullopt;
  // The colons of a bare IPv6 address would run into the port, so "::1" with port 80 becomes
  // "[::1]:80". A host already in brackets is left alone.
  const bool ipv6 = host.find(':') != std::string::npos && !host.starts_with("[");
  std::string text = std::string(overHTTPS ? "https" : "http") + "://" + (ipv6 ? "[" + host + "]" : host) +
                     ":" + std::to_string(port) + path;
  // Items {a, 1} and {b, 2} give "?a=1&b=2", and an empty query adds nothing, not even the
  // question mark. Names and values are percent-encoded, but the path goes in as given.
  char separator = '?';
  for (const auto& [name, value] : query) {
    text += separator;
    text += platform::net::percentEncodeQueryComponent(name) + "=" +
            platform::net::percentEncodeQueryComponent(value);
    separator = '&';
  }
  return text;
}

// The parameters are taken by value because a reference could dangle once the coroutine suspends.
platform::dispatch::Async<HostHTTPClient::Result<XMLNode>> HostHTTPClient::getXML(std::string path,
                                                                                  QueryItems query,
                                                                                  bool overHTTPS) {
  using Error = HostHTTPError;
  // An empty pin counts as no pin. This comes first, so the caller learns notPinned even when the
  // URL would be bad too.
  if (overHTTPS && (!pinnedServerCertDER || pinnedServerCertDER->empty()))
    co_return std::unexpected(Error{Error::Kind::notPinned, std::nullopt});
  QueryItems items;
  items.emplace_back("uniqueid", uniqueId);
  items.emplace_back("uuid", randomUUIDHex());
  items.insert(items.end(), query.begin(), query.end());
  auto target = url(path, items, overHTTPS);
  if (!target) co_return std::unexpected(Error{Error::Kind::badURL, std::nullopt});

  platform::net::HttpRequest request;
  request.url = std::move(*target);
  if (overHTTPS) {
    // A null identity and one whose key is not in the keychain end the same way, since
    // HostIdentity::identity() gives nothing for the latter.
    auto tls = identity ? identity->identity() : std::nullopt;
    if (!tls) {
      // Without a client identity the host's certificate request cannot be answered.
      co_return std::unexpected(
          Error{Error::Kind::network, NetError{NetErrorCode::tlsFailure, "no client identity to present"}});
    }
    // The pin can be dereferenced because it was checked at the top and the coroutine has not
    // suspended since.
    auto pinned = pinnedContext(std::move(*tls), *pinnedServerCertDER);
    if (!pinned) co_return std::unexpected(Error{Error::Kind::network, pinned.error()});
    request.pinnedTls = std::move(*pinned);
  }
  auto reply = co_await transport_.session(std::move(request));
  if (!reply) co_return std::unexpected(Error{Error::Kind::network, reply.error()});
  // Kept apart from a parse failure so that a reply with nothing in it can be told from one that
  // is not XML.
  if (reply->body.empty()) co_return std::unexpected(Error{Error::Kind::emptyBody, std::nullopt});
  auto root = XMLNode::parse(reply->body);
  if (!root) co_return std::unexpected(Error{Error::Kind::parse, std::nullopt});
  co_return std::move(*root);
}

platform::dispatch::Async<HostHTTPClient::Result<XMLNode>> HostHTTPClient::pair(std::string phrase,
                                                                                QueryItems params,
                                                                                bool overHTTPS) {
  // With the two items getXML puts in front, the query reads uniqueid, uuid, phrase and then the
  // caller's params in their order.
  QueryItems items;
  items.emplace_back("phrase", std::move(phrase));
  items.insert(items.end(), params.begin(), params.end());
  co_return co_await getXML("/pair", std::move(items), overHTTPS);
}

}  // namespace quarro::app
