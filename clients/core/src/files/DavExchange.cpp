// The buffered request/reply exchange most WebDAV operations share, with its one retry on a pooled
// connection.
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include "files/DavClientImpl.hpp"

namespace quarro::client::files {

namespace asio = boost::asio;
namespace http = boost::beast::http;

namespace {

constexpr std::uint32_t kHeaderLimit = 8192;
constexpr std::uint64_t kBufferedBodyLimit = 64ull * 1024 * 1024;

}  // namespace

bool davMethodIsIdempotent(std::string_view verb) {
  // MKCOL and MOVE change what a second try finds, so a repeat would report a failure for a success.
  for (std::string_view m : {"GET", "HEAD", "OPTIONS", "PROPFIND", "REPORT", "PUT", "DELETE"}) {
    if (verb == m) return true;
  }
  return false;
}

std::string DavClient::Impl::authority() const {
  std::string out = config.host.find(':') != std::string::npos ? "[" + config.host + "]" : config.host;
  if (config.port != 443) out.append(":").append(std::to_string(config.port));
  return out;
}

std::string DavClient::Impl::composeHead(std::string_view verb, const std::string& target,
                                         const DavHeaders& headers) const {
  std::string head;
  head.reserve(256);
  head.append(verb).append(" ").append(target).append(" HTTP/1.1\r\n");
  // The port too: a server compares it with a Destination's, and takes a MOVE without it for one to
  // another server.
  head.append("Host: ").append(authority()).append("\r\n");
  head.append("User-Agent: quarro-files-client\r\n");
  for (const auto& [name, value] : headers) head.append(name).append(": ").append(value).append("\r\n");
  return head;
}

TDavResult DavClient::Impl::roundTrip(std::string_view verb, const std::string& target,
                                      const DavHeaders& headers, const std::string& body,
                                      std::string* replyBody, int timeoutSeconds) {
  std::string failure;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string error;
    ConnPtr conn = checkout(error);
    if (!conn) return {0, error};
    const bool reused = conn->reused;
    raiseTimeout(*conn, timeoutSeconds);

    std::string request = composeHead(verb, target, headers);
    if (!body.empty()) {
      request.append("Content-Type: application/xml; charset=utf-8\r\n");
      request.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
    }
    request.append("\r\n").append(body);

    boost::system::error_code ec;
    asio::write(conn->tlsStream, asio::buffer(request), ec);
    http::response_parser<http::string_body> parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(kBufferedBodyLimit);
    if (!ec) {
      awaitHead(*conn);
      http::read_header(conn->tlsStream, conn->readBuffer, parser, ec);
    }
    if (!ec) headArrived(*conn);
    while (!ec && !parser.is_done())
      conn->counted(http::read_some(conn->tlsStream, conn->readBuffer, parser, ec));
    bodyDone(*conn);
    restoreTimeout(*conn);
    if (!ec) {
      const int status = static_cast<int>(parser.get().result_int());
      const bool keepAlive = parser.keep_alive();
      if (replyBody) *replyBody = std::move(parser.get().body());
      checkin(std::move(conn), keepAlive);
      return {status, {}};
    }
    failure = ec == http::error::body_limit
                  ? "the reply is larger than " + std::to_string(kBufferedBodyLimit) + " bytes"
              : ec == http::error::header_limit
                  ? "the reply head is larger than " + std::to_string(kHeaderLimit) + " bytes"
                  : failureText(*conn, ec);
    const bool watchdogReason = conn->tooSlow.load() || conn->lateHead.load();
    checkin(std::move(conn), false);
    // The server may have dropped a pooled connection while it sat idle. A request that reached the server
    // is sent again only when repeating it cannot change the outcome.
    if (attempt == 0 && reused && !watchdogReason && davMethodIsIdempotent(verb)) continue;
    break;
  }
  return {0, failure};
}

}  // namespace quarro::client::files
