// Opening TCP and TLS connections with the client's trust settings, and mapping their failures.
#include "Transport.hpp"

#include <algorithm>
#include <string>

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/error.hpp>

namespace quarro::platform::net {
namespace asio = boost::asio;
namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

bool isTokenChar(unsigned char c) {
  if (std::isalnum(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").contains(static_cast<char>(c));
}

NetError error(NetErrorCode code, std::string message) {
  return NetError{code, std::move(message)};
}

}  // namespace

std::expected<std::shared_ptr<asio::ssl::context>, NetError> makeClientTlsContext(
    const HttpClientOptions& options) {
  auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
  boost::system::error_code ec;
  context->set_default_verify_paths(ec);
  if (ec)
    return std::unexpected(error(NetErrorCode::tlsFailure, "cannot load the system CAs: " + ec.message()));
  if (!options.extraCaFile.empty()) {
    context->load_verify_file(options.extraCaFile, ec);
    if (ec)
      return std::unexpected(
          error(NetErrorCode::tlsFailure, "cannot load the extra CA file: " + ec.message()));
  }
  context->set_verify_mode(asio::ssl::verify_peer);
  return context;
}

asio::awaitable<std::expected<TcpSocket, NetError>> connectTcp(asio::any_io_executor executor,
                                                               const Endpoint& endpoint) {
  asio::ip::tcp::resolver resolver(executor);
  auto [rec, results] = co_await resolver.async_resolve(endpoint.host, std::to_string(endpoint.port), kTuple);
  if (rec == asio::error::operation_aborted)
    co_return std::unexpected(error(NetErrorCode::cancelled, "cancelled"));
  if (rec || results.empty())
    co_return std::unexpected(error(NetErrorCode::cannotFindHost, "cannot resolve host " + endpoint.host));
  TcpSocket socket(executor);
  auto [cec, connected] = co_await asio::async_connect(socket, results, kTuple);
  if (cec == asio::error::operation_aborted)
    co_return std::unexpected(error(NetErrorCode::cancelled, "cancelled"));
  if (cec)
    co_return std::unexpected(error(NetErrorCode::cannotConnect,
                                    "cannot connect to " + endpoint.hostHeader + ": " + cec.message()));
  boost::system::error_code ignored;
  socket.set_option(asio::ip::tcp::no_delay(true), ignored);
  co_return std::move(socket);
}

asio::awaitable<std::expected<void, NetError>> handshakeTls(TlsSocket& stream, const Endpoint& endpoint,
                                                            PeerCheck check) {
  SSL* ssl = stream.native_handle();
  if (check == PeerCheck::hostName) {
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    int ok = endpoint.hostIsAddress ? X509_VERIFY_PARAM_set1_ip_asc(param, endpoint.host.c_str())
                                    : X509_VERIFY_PARAM_set1_host(param, endpoint.host.c_str(), 0);
    if (ok != 1)
      co_return std::unexpected(error(NetErrorCode::tlsFailure, "cannot set the expected host name"));
    if (!endpoint.hostIsAddress && SSL_set_tlsext_host_name(ssl, endpoint.host.c_str()) != 1)
      co_return std::unexpected(error(NetErrorCode::tlsFailure, "cannot set the server name"));
  }

  auto [ec] = co_await stream.async_handshake(asio::ssl::stream_base::client, kTuple);
  if (ec == asio::error::operation_aborted)
    co_return std::unexpected(error(NetErrorCode::cancelled, "cancelled"));
  if (ec) {
    long verify = SSL_get_verify_result(ssl);
    std::string why = verify != X509_V_OK
                          ? std::string("certificate refused: ") + X509_verify_cert_error_string(verify)
                          : "handshake failed: " + ec.message();
    co_return std::unexpected(
        error(NetErrorCode::tlsFailure, "TLS with " + endpoint.hostHeader + ": " + why));
  }
  co_return std::expected<void, NetError>{};
}

NetError exchangeError(const boost::system::error_code& ec, std::string_view what) {
  namespace http = boost::beast::http;
  if (ec == asio::error::operation_aborted) return error(NetErrorCode::cancelled, "cancelled");
  if (ec == http::error::body_limit)
    return error(NetErrorCode::badResponse, "response body larger than the client accepts");
  if (ec == http::error::header_limit)
    return error(NetErrorCode::badResponse, "response header larger than the client accepts");
  if (ec.category() == http::make_error_code(http::error::bad_version).category() &&
      ec != http::error::end_of_stream && ec != http::error::partial_message)
    return error(NetErrorCode::badResponse, std::string(what) + ": malformed reply: " + ec.message());
  return error(NetErrorCode::connectionLost, std::string(what) + ": " + ec.message());
}

std::expected<void, NetError> checkHeader(std::string_view name, std::string_view value) {
  if (name.empty() ||
      !std::ranges::all_of(name, [](char c) { return isTokenChar(static_cast<unsigned char>(c)); }))
    return std::unexpected(error(NetErrorCode::invalidUrl, "header name is not a valid token"));
  if (std::ranges::any_of(value, [](char c) { return c == '\r' || c == '\n' || c == '\0'; }))
    return std::unexpected(error(NetErrorCode::invalidUrl,
                                 "value of header " + std::string(name) + " holds a line break or NUL"));
  return {};
}

}  // namespace quarro::platform::net
