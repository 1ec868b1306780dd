// Where a request goes: the checked parts of an http(s) or ws(s) URL.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "quarro/platform/net/Http.hpp"

namespace quarro::platform::net {

struct Endpoint {
  bool tls = false;
  bool hostIsAddress = false;  // an IPv4/IPv6 literal: no SNI, the certificate must name the address
  std::string host;            // without brackets
  std::uint16_t port = 0;
  std::string hostHeader;  // "host" or "host:port" when the port is not the scheme's default
  std::string target;      // raw path and query, never empty
  std::string poolKey;     // scheme class, host and port
};

enum class EndpointKind { http, webSocket };

// Parses and checks an absolute URL; anything the client would have to guess about is refused.
std::expected<Endpoint, NetError> parseEndpoint(std::string_view url, EndpointKind kind);

}  // namespace quarro::platform::net
