// Why a request to a streaming host failed. No case carries a URL: the launch URL holds the stream's key.
#pragma once

#include <optional>
#include <string>

#include "quarro/platform/net/Http.hpp"

namespace quarro::app {

struct HostHTTPError {
  enum class Kind {
    network,    // no connection, TLS failure (a pin that does not match included), time-out
    badURL,     // no URL could be formed
    emptyBody,  // the reply body was empty
    parse,      // not well-formed XML, no root element, or an element the caller needs is missing
    notPinned,  // HTTPS asked for while no host certificate is pinned: nothing was sent
  };
  Kind kind;
  std::optional<platform::net::NetError> cause;  // for network

  bool is(Kind k) const { return kind == k; }
  // One line for a log: the kind and, for network, the transport's reason (never a URL).
  std::string description() const;
};

}  // namespace quarro::app
