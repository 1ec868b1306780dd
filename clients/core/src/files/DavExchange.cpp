// The request/reply exchange most WebDAV operations share, its body handed on as it arrives or buffered,
// with its one retry on a pooled connection.
#include <boost/asio/write.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>

#include "files/DavClientImpl.hpp"

namespace quarro::client::files {

namespace asio = boost::asio;
namespace http = boost::beast::http;

namespace {

constexpr std::uint32_t kHeaderLimit = 8192;
// What one read hands on of a reply body.
constexpr std::size_t kPiece = 64 * 1024;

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
  std::string kept;
  std::uint64_t received = 0;
  const TDavResult result = exchange(
      verb, target, headers, body,
      [&](int, std::string_view piece) -> std::optional<std::string> {
        received += piece.size();
        if (received > kBufferedBodyLimit)
          return "the reply is larger than " + std::to_string(kBufferedBodyLimit) + " bytes";
        if (replyBody) kept.append(piece);
        return std::nullopt;
      },
      timeoutSeconds);
  if (replyBody) *replyBody = std::move(kept);
  return result;
}

TDavResult DavClient::Impl::exchange(std::string_view verb, const std::string& target,
                                     const DavHeaders& headers, const std::string& body,
                                     const ReplySink& sink, int timeoutSeconds) {
  std::string failure;
  std::string piece;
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
    http::response_parser<http::buffer_body> parser;
    parser.header_limit(kHeaderLimit);
    // The sink bounds what it keeps of the body.
    parser.body_limit(boost::none);
    if (!ec) {
      awaitHead(*conn);
      http::read_header(conn->tlsStream, conn->readBuffer, parser, ec);
    }
    if (!ec) headArrived(*conn);
    bool handed = false;  // the sink has seen part of this reply, so it cannot be asked again
    std::optional<std::string> refused;
    piece.resize(kPiece);
    while (!ec && !parser.is_done()) {
      parser.get().body().data = piece.data();
      parser.get().body().size = piece.size();
      conn->counted(http::read_some(conn->tlsStream, conn->readBuffer, parser, ec));
      if (ec == http::error::need_buffer) ec = {};
      if (ec) break;
      const std::size_t n = piece.size() - parser.get().body().size;
      if (n == 0) continue;
      handed = true;
      refused = sink(static_cast<int>(parser.get().result_int()), std::string_view(piece.data(), n));
      if (refused) break;
    }
    bodyDone(*conn);
    restoreTimeout(*conn);
    if (!ec && !refused) {
      const int status = static_cast<int>(parser.get().result_int());
      const bool keepAlive = parser.keep_alive();
      checkin(std::move(conn), keepAlive);
      return {status, {}};
    }
    failure = refused ? *refused
              : ec == http::error::header_limit
                  ? "the reply head is larger than " + std::to_string(kHeaderLimit) + " bytes"
                  : failureText(*conn, ec);
    const bool watchdogReason = conn->tooSlow.load() || conn->lateHead.load();
    checkin(std::move(conn), false);
    // The server may have dropped a pooled connection while it sat idle. A request that reached the server
    // is sent again only when repeating it cannot change the outcome.
    if (attempt == 0 && reused && !watchdogReason && !handed && !refused && davMethodIsIdempotent(verb))
      continue;
    break;
  }
  return {0, failure};
}

}  // namespace quarro::client::files
