// Opening TCP and TLS connections with the client's trust settings, and mapping their failures.
#pragma once

#include <expected>
#include <memory>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/system/error_code.hpp>

#include "Endpoint.hpp"
#include "quarro/platform/net/Http.hpp"

namespace quarro::platform::net {

using TcpSocket = boost::asio::ip::tcp::socket;
using TlsSocket = boost::asio::ssl::stream<TcpSocket>;

// A client TLS context: TLS 1.2 or later, the system CAs plus the optional extra CA file, peer verified.
std::expected<std::shared_ptr<boost::asio::ssl::context>, NetError> makeClientTlsContext(
    const HttpClientOptions& options);

// Resolves the host and connects to the first address that answers.
boost::asio::awaitable<std::expected<TcpSocket, NetError>> connectTcp(boost::asio::any_io_executor executor,
                                                                      const Endpoint& endpoint);

// How the peer's certificate is judged: by the context's authorities and the endpoint's host name or
// address, or by the context's pin alone (no server name is sent then, and the name plays no part).
enum class PeerCheck { hostName, pinned };

// Sets SNI and the expected host name or address when the host name is checked, then runs the client
// handshake.
boost::asio::awaitable<std::expected<void, NetError>> handshakeTls(TlsSocket& stream,
                                                                   const Endpoint& endpoint,
                                                                   PeerCheck check = PeerCheck::hostName);

// A failure while sending or receiving on an open connection.
NetError exchangeError(const boost::system::error_code& ec, std::string_view what);

// Refuses header names that are not tokens and values holding line breaks or NUL.
std::expected<void, NetError> checkHeader(std::string_view name, std::string_view value);

}  // namespace quarro::platform::net
