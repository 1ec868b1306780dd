// Parses and checks request URLs with Boost.URL before anything is sent.
#include "Endpoint.hpp"

#include <algorithm>
#include <cctype>

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

namespace quarro::platform::net {
namespace {

// Turns a URL into the Endpoint a client connects to, or into an invalidUrl error for the first
// check that fails. The text passes a raw character scan, then Boost.URL's parser, then the
// scheme, host, port and path checks, with fields filled along the way. Later fields build on
// earlier ones: the scheme picks the default port, and host and port together form both the Host
// header and the pool key.
std::unexpected<NetError> refuse(std::string why) {
  return std::unexpected(NetError{NetErrorCode::invalidUrl, "invalid URL: " + std::move(why)});
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool isHostNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

}  // namespace

std::expected<Endpoint, NetError> parseEndpoint(std::string_view url, EndpointKind kind) {
  for (char c : url) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f) return refuse("holds a space or a control character");
  }
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return refuse("not an absolute URL");
  const boost::urls::url_view& u = *parsed;

  const std::string scheme = lower(u.scheme());
  bool tls = false;
  if (kind == EndpointKind::http && (scheme == "http" || scheme == "https")) {
    tls = scheme == "https";
  } else if (kind == EndpointKind::webSocket && (scheme == "ws" || scheme == "wss")) {
    tls = scheme == "wss";
  } else {
    return refuse("scheme \"" + scheme + "\" is not supported here");
  }
  if (!u.has_authority()) return refuse("no host");
  if (u.has_userinfo()) return refuse("user information in the URL is not supported");

  Endpoint e;
  e.tls = tls;
  switch (u.host_type()) {
    case boost::urls::host_type::name: {
      if (u.encoded_host_name().contains('%')) return refuse("escaped host name");
      // Lower case lets Example.com and example.com share one pool key.
      e.host = lower(u.encoded_host_name());
      if (e.host.empty()) return refuse("no host");
      // One trailing dot passes, so "a.b." is kept as written.
      if (!std::ranges::all_of(e.host, isHostNameChar) || e.host.starts_with('.') || e.host.contains(".."))
        return refuse("host name holds characters a host name cannot have");
      break;
    }
    case boost::urls::host_type::ipv4:
      e.host = u.host_ipv4_address().to_string();
      e.hostIsAddress = true;
      break;
    case boost::urls::host_type::ipv6:
      e.host = u.host_ipv6_address().to_string();
      e.hostIsAddress = true;
      break;
    default:
      return refuse("no usable host");
  }

  const std::uint16_t defaultPort = tls ? 443 : 80;
  e.port = defaultPort;
  if (u.has_port() && !u.port().empty()) {
    // port_number() gives 0 for a value beyond 16 bits, so 70000 is refused along with a literal
    // 0.
    if (u.port().size() > 5 || u.port_number() == 0) return refuse("port out of range");
    e.port = u.port_number();
  }
  const std::string bracketed = u.host_type() == boost::urls::host_type::ipv6 ? "[" + e.host + "]" : e.host;
  e.hostHeader = e.port == defaultPort ? bracketed : bracketed + ":" + std::to_string(e.port);

  // The fragment never leaves the client.
  e.target = u.encoded_path().empty() ? "/" : std::string(u.encoded_path());
  if (!e.target.starts_with('/')) return refuse("path is not absolute");
  if (u.has_query()) e.target += "?" + std::string(u.encoded_query());

  e.poolKey = std::string(tls ? "tls://" : "tcp://") + bracketed + ":" + std::to_string(e.port);
  return e;
}

}  // namespace quarro::platform::net
