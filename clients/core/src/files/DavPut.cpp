// Uploads streamed from a source, with a known length or in chunks as the bytes come; retried only while
// the body has not been produced.
#include <algorithm>
#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "files/DavClientImpl.hpp"
#include "quarro/client/files/DavPath.hpp"

namespace quarro::client::files {

namespace asio = boost::asio;
namespace http = boost::beast::http;

namespace {

constexpr std::size_t kChunk = 262144;
constexpr std::uint64_t kReplyBodyLimit = 8ull * 1024 * 1024;

// How a tag is sent: in an If list, which compares tags exactly, weak ones too, where If-Match would refuse
// any weak tag; or, to a server that refuses that form, looked at just before the write and sent (strong
// only) as If-Match for a server that honours that one.
enum class TagForm { ifList, checkedBefore };

void addPrecondition(DavHeaders& headers, const TDavPrecondition& precondition, TagForm form) {
  if (!precondition.etag.empty()) {
    if (form == TagForm::ifList) {
      headers.emplace_back("If", "([" + davQuotedEtag(precondition.etag) + "])");
    } else if (!precondition.etag.starts_with("W/")) {
      headers.emplace_back("If-Match", davQuotedEtag(precondition.etag));
    }
  } else if (precondition.mustBeAbsent) {
    headers.emplace_back("If-None-Match", "*");
  }
}

// The form for the next write with this precondition, with the check it needs first; a result when the
// write must not go.
std::optional<TDavResult> chooseForm(DavClient& client, DavClient::Impl& d, const std::string& path,
                                     const TDavPrecondition& precondition, TagForm& form) {
  form = TagForm::ifList;
  if (!precondition.etag.empty() && !davTagUsable(precondition.etag)) return TDavResult{0, kUnusableTag};
  if (precondition.etag.empty() || !d.refusesTaggedPut.load()) return std::nullopt;
  form = TagForm::checkedBefore;
  return davTagStillHeld(client, path, precondition.etag);
}

// A 412 to a tag the file still carries says the server refuses the form (rclone), not that it changed:
// learnt, so the caller's next try is sent in the other form.
TDavResult learnt(DavClient& client, DavClient::Impl& d, const std::string& path,
                  const TDavPrecondition& precondition, TagForm form, TDavResult reply) {
  if (reply.status == 412 && form == TagForm::ifList && !precondition.etag.empty() &&
      !davTagStillHeld(client, path, precondition.etag)) {
    d.refusesTaggedPut = true;
  }
  return reply;
}

// Reads the reply to an upload whose body was sent; its status and the tag it names, or none with `ec` set.
std::optional<TDavResult> readReply(DavClient::Impl& d, DavClient::Impl::Conn& conn, bool& keepAlive,
                                    boost::system::error_code& ec) {
  http::response_parser<http::string_body> parser;
  parser.header_limit(8192);
  parser.body_limit(kReplyBodyLimit);
  d.awaitHead(conn);
  http::read_header(conn.tlsStream, conn.readBuffer, parser, ec);
  if (!ec) d.headArrived(conn);
  while (!ec && !parser.is_done()) conn.counted(http::read_some(conn.tlsStream, conn.readBuffer, parser, ec));
  d.bodyDone(conn);
  if (ec) return std::nullopt;
  keepAlive = parser.keep_alive();
  TDavResult result{static_cast<int>(parser.get().result_int()), {}};
  if (result.succeeded()) result.etag = davTagOf(parser.get()[http::field::etag]);
  return result;
}

// How one attempt at an upload ended: the server's reply, or what failed and whether the upload may go once
// more on a fresh connection (a reused one that died before the source gave any bytes, and no watchdog cut).
struct UploadEnd {
  std::optional<TDavResult> reply;
  std::string failure;
  bool again = false;
};

UploadEnd endUpload(DavClient::Impl& d, DavClient::Impl::ConnPtr conn, boost::system::error_code ec,
                    bool retryable) {
  if (!ec) {
    bool keepAlive = false;
    if (auto reply = readReply(d, *conn, keepAlive, ec)) {
      d.checkin(std::move(conn), keepAlive);
      return {std::move(*reply), {}, false};
    }
  }
  UploadEnd end{std::nullopt, d.failureText(*conn, ec), false};
  end.again = retryable && !conn->tooSlow.load() && !conn->lateHead.load();
  d.checkin(std::move(conn), false);
  return end;
}

}  // namespace

TDavResult DavClient::put(const std::string& path, std::uint64_t size, const Source& source,
                          const TDavPrecondition& precondition) {
  Impl& d = *impl_;
  TagForm form;
  if (auto refused = chooseForm(*this, d, path, precondition, form)) return *refused;
  const std::string target = encodeDavPath(path);
  // Filled by the source before it is sent: not cleared first, which a file of a few bytes would pay for.
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kChunk);
  std::string failure;

  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string error;
    Impl::ConnPtr conn = d.checkout(error);
    if (!conn) return {0, error};
    const bool reused = conn->reused;
    DavHeaders headers{{"Content-Length", std::to_string(size)}};
    addPrecondition(headers, precondition, form);
    const std::string head = d.composeHead("PUT", target, headers) + "\r\n";

    boost::system::error_code ec;
    bool retryable = true;  // until the source has been asked for bytes
    asio::write(conn->tlsStream, asio::buffer(head), ec);
    conn->stamp();
    std::uint64_t sent = 0;
    while (!ec && sent < size) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size - sent));
      retryable = false;
      const std::size_t got = std::min(source(buffer.get(), want), want);
      if (got == 0) {
        d.checkin(std::move(conn), false);
        return {0, "source ended early"};
      }
      asio::write(conn->tlsStream, asio::buffer(buffer.get(), got), ec);
      conn->stamp();
      sent += got;
    }
    UploadEnd end = endUpload(d, std::move(conn), ec, reused && retryable);
    if (end.reply) return learnt(*this, d, path, precondition, form, *end.reply);
    failure = std::move(end.failure);
    if (attempt == 0 && end.again) continue;
    break;
  }
  return {0, failure};
}

TDavResult DavClient::putStreamed(const std::string& path, const StreamSource& source,
                                  const TDavPrecondition& precondition) {
  Impl& d = *impl_;
  TagForm form;
  if (auto refused = chooseForm(*this, d, path, precondition, form)) return *refused;
  const std::string target = encodeDavPath(path);
  // Each chunk goes out as one piece: its size line, its bytes and its line end side by side, so the TLS
  // layer does not make records of a few bytes for the framing.
  constexpr std::size_t kFraming = 16;
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kFraming + kChunk + 2);
  std::uint8_t* const data = buffer.get() + kFraming;
  std::string failure;

  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string error;
    Impl::ConnPtr conn = d.checkout(error);
    if (!conn) return {0, error};
    const bool reused = conn->reused;
    DavHeaders headers{{"Transfer-Encoding", "chunked"}};
    addPrecondition(headers, precondition, form);
    const std::string head = d.composeHead("PUT", target, headers) + "\r\n";

    boost::system::error_code ec;
    bool retryable = true;  // until the source has been asked for bytes
    asio::write(conn->tlsStream, asio::buffer(head), ec);
    conn->stamp();
    while (!ec) {
      retryable = false;
      const std::size_t got = source(data, kChunk);
      if (got == kGiveUp) {
        // Closed before the last chunk: the server sees a body that never ended and keeps none of it.
        d.checkin(std::move(conn), false);
        return {0, "the upload was given up"};
      }
      if (got == 0) {
        asio::write(conn->tlsStream, asio::buffer(std::string_view("0\r\n\r\n")), ec);
        conn->stamp();
        break;
      }
      const std::size_t n = std::min(got, kChunk);
      char size[kFraming];
      const auto sizeLength = static_cast<std::size_t>(std::snprintf(size, sizeof size, "%zx\r\n", n));
      std::memcpy(data - sizeLength, size, sizeLength);
      std::memcpy(data + n, "\r\n", 2);
      asio::write(conn->tlsStream, asio::buffer(data - sizeLength, sizeLength + n + 2), ec);
      conn->stamp();
    }
    UploadEnd end = endUpload(d, std::move(conn), ec, reused && retryable);
    if (end.reply) return learnt(*this, d, path, precondition, form, *end.reply);
    failure = std::move(end.failure);
    if (attempt == 0 && end.again) continue;
    break;
  }
  return {0, failure};
}

}  // namespace quarro::client::files
