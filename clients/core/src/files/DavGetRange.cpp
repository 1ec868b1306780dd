// Ranged download streamed into a sink, with one resume guarded by the first reply's validators.
#include <openssl/ssl.h>
#include <algorithm>
#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/read.hpp>
#include <memory>

#include "files/DavClientImpl.hpp"
#include "quarro/client/files/DavMultistatus.hpp"
#include "quarro/client/files/DavPath.hpp"

namespace quarro::client::files {

namespace asio = boost::asio;
namespace http = boost::beast::http;

namespace {

constexpr std::size_t kChunk = 262144;
constexpr std::size_t kDrainChunk = 4096;
constexpr const char* kRangeMismatch = "the host answered a different range than the one asked for";
constexpr const char* kChangedMeanwhile = "the file changed on the host while it was being read";
constexpr const char* kUntaggedReads =
    "the host names no version on a read, so a part of one cannot be asked for";

struct FirstReply {
  bool seen = false;
  int status = 0;
  std::string etag;
  std::string lastModified;
  std::optional<std::uint64_t> contentLength;
};

// One read into the parser's current buffer; a full buffer is not an error here.
std::size_t readSome(DavClient::Impl::Conn& conn, http::response_parser<http::buffer_body>& parser,
                     boost::system::error_code& ec) {
  const std::size_t n = http::read_some(conn.tlsStream, conn.readBuffer, parser, ec);
  conn.counted(n);
  if (ec == http::error::need_buffer) ec = {};
  return n;
}

// A part handed over while more is on its way: small enough that a slow link shows its first bytes soon,
// large enough that a fast one is not handed over in crumbs.
constexpr std::size_t kHandOver = 64 * 1024;

// Whether more of the body can be read at once, without waiting on the network.
bool moreAtHand(DavClient::Impl::Conn& conn) {
  boost::system::error_code ignored;
  return ::SSL_pending(conn.tlsStream.native_handle()) > 0 || conn.socket.available(ignored) > 0;
}

// Fills `buffer` with up to `want` bytes of a body of known length: first what the head's read brought
// along, then straight from the TLS stream, so that a large buffer costs one pass and no parser. Past the
// first 64 KiB it stops once what arrived is read and the rest is still on its way, so a slow link hands
// over each part as it comes.
std::size_t fillFromStream(DavClient::Impl::Conn& conn, std::uint8_t* buffer, std::size_t want,
                           boost::system::error_code& ec) {
  std::size_t filled = 0;
  if (const std::size_t buffered = std::min(conn.readBuffer.size(), want); buffered > 0) {
    asio::buffer_copy(asio::buffer(buffer, buffered), conn.readBuffer.data());
    conn.readBuffer.consume(buffered);
    filled = buffered;
  }
  while (filled < want && !ec && (filled < kHandOver || moreAtHand(conn))) {
    const std::size_t n = conn.tlsStream.read_some(asio::buffer(buffer + filled, want - filled), ec);
    conn.counted(n);
    filled += n;
  }
  return filled;
}

}  // namespace

TDavResult DavClient::getRange(const std::string& path, std::uint64_t offset, std::uint64_t length,
                               const Sink& sink, const TDavPrecondition& precondition) {
  Impl& d = *impl_;
  if (!precondition.etag.empty() && !davTagUsable(precondition.etag)) return {0, kUnusableTag};
  // A server seen to answer a tagged range with the whole file is not asked again: nothing it sends could
  // be bound to the version.
  if (d.untaggedReads.load() && (offset != 0 || length != kToEnd) && !precondition.etag.empty() &&
      !precondition.etag.starts_with("W/")) {
    return {0, kUntaggedReads};
  }
  const std::string target = encodeDavPath(path);
  std::uint64_t delivered = 0;
  FirstReply first;
  // Sized by the body once its length is known: a small file needs no chunk of its own size, let alone a
  // zeroed one.
  std::unique_ptr<std::uint8_t[]> buffer;
  std::size_t bufferSize = 0;
  std::string failure;

  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::uint64_t start = offset + delivered;
    const std::uint64_t remaining = length == kToEnd ? kToEnd : length - delivered;
    const bool resuming = delivered > 0;
    std::string error;
    Impl::ConnPtr conn = d.checkout(error);
    if (!conn) return {0, error};
    const bool reused = conn->reused;

    DavHeaders headers;
    if (start != 0 || remaining != kToEnd) {
      std::string range = "bytes=" + std::to_string(start) + "-";
      if (remaining != kToEnd) range += std::to_string(start + remaining - 1);
      headers.emplace_back("Range", std::move(range));
    }
    // A range of a version the caller names: only that version's bytes of that range are taken, so parts
    // of a file fetched apart never mix two versions.
    const bool namedRange = !resuming && headers.size() == 1 && !precondition.etag.empty() &&
                            !precondition.etag.starts_with("W/");
    if (namedRange) {
      headers.emplace_back("If-Range", davQuotedEtag(precondition.etag));
    } else if (resuming) {
      if (!davTagOf(first.etag).empty() && !first.etag.starts_with("W/")) {
        headers.emplace_back("If-Range", first.etag);
      } else if (!first.lastModified.empty()) {
        headers.emplace_back("If-Range", first.lastModified);
      }
    }
    const std::string head = d.composeHead("GET", target, headers) + "\r\n";

    boost::system::error_code ec;
    asio::write(conn->tlsStream, asio::buffer(head), ec);
    http::response_parser<http::buffer_body> parser;
    parser.header_limit(8192);
    parser.body_limit(boost::none);
    if (!ec) {
      d.awaitHead(*conn);
      http::read_header(conn->tlsStream, conn->readBuffer, parser, ec);
    }
    if (!ec) {
      const auto& reply = parser.get();
      const int status = static_cast<int>(reply.result_int());
      if (status != 200 && status != 206) {
        std::array<char, kDrainChunk> drain;
        d.headArrived(*conn);
        while (!ec && !parser.is_done()) {
          parser.get().body().data = drain.data();
          parser.get().body().size = drain.size();
          readSome(*conn, parser, ec);
        }
        d.bodyDone(*conn);
        const bool keepAlive = !ec && parser.keep_alive();
        d.checkin(std::move(conn), keepAlive);
        return {status, {}};
      }
      const std::string etag(reply[http::field::etag]);
      const std::string lastModified(reply[http::field::last_modified]);
      // A file sent without a tag: this server has none to compare a tagged range with (lighttpd), for any
      // file it serves, so it is not asked for one, which it would answer with the whole file.
      if (etag.empty()) d.untaggedReads = true;
      const std::optional<std::uint64_t> replyStart =
          status == 200 ? std::optional<std::uint64_t>(0)
                        : contentRangeStart(reply[http::field::content_range]);
      if (!replyStart || *replyStart != start || (namedRange && status != 206)) {
        d.checkin(std::move(conn), false);
        return {0, kRangeMismatch};
      }
      if (namedRange && !etag.empty() && etag != davQuotedEtag(precondition.etag)) {
        d.checkin(std::move(conn), false);
        return {0, kChangedMeanwhile};
      }
      if (!resuming) {
        first = {true, status, etag, lastModified, {}};
        if (auto cl = parser.content_length()) first.contentLength = *cl;
      } else {
        const bool sameFile =
            etag.empty() ? (!lastModified.empty() && lastModified == first.lastModified) : etag == first.etag;
        if (!sameFile || status != 206) {
          d.checkin(std::move(conn), false);
          return {0, kChangedMeanwhile};
        }
      }
      // Only the bytes asked for reach the sink, however much the host sends; a reply that goes on
      // past them is not read to its end, so its connection is closed rather than kept.
      const std::uint64_t allowed = length == kToEnd ? kToEnd : length - delivered;
      std::uint64_t passed = 0;
      bool cutShort = false;
      std::optional<std::uint64_t> bodyLength;
      if (const auto cl = parser.content_length(); cl && !parser.chunked()) bodyLength = *cl;
      std::uint64_t bodyLeft = bodyLength.value_or(0);
      if (const std::size_t need = static_cast<std::size_t>(
              std::min<std::uint64_t>(kChunk, std::max<std::uint64_t>(bodyLength.value_or(kChunk), 1)));
          bufferSize < need) {
        buffer.reset(new std::uint8_t[need]);
        bufferSize = need;
      }
      d.headArrived(*conn);
      while (!ec && passed < allowed && (bodyLength ? bodyLeft > 0 : !parser.is_done())) {
        std::size_t got = 0;
        if (bodyLength) {
          const std::size_t want =
              static_cast<std::size_t>(std::min({std::uint64_t{bufferSize}, bodyLeft, allowed - passed}));
          got = fillFromStream(*conn, buffer.get(), want, ec);
          bodyLeft -= got;
        } else {
          parser.get().body().data = buffer.get();
          parser.get().body().size = bufferSize;
          readSome(*conn, parser, ec);
          got = bufferSize - parser.get().body().size;
        }
        const std::size_t pass = static_cast<std::size_t>(std::min<std::uint64_t>(got, allowed - passed));
        if (pass > 0) {
          if (!sink(buffer.get(), pass)) {
            d.checkin(std::move(conn), false);
            return {status, "aborted by sink"};
          }
          delivered += pass;
          passed += pass;
        }
        if (pass < got) cutShort = true;
      }
      if (!ec && passed == allowed && (bodyLength ? bodyLeft > 0 : !parser.is_done())) cutShort = true;
      d.bodyDone(*conn);
      if (!ec) {
        d.checkin(std::move(conn), !cutShort && parser.keep_alive());
        return {first.status, {}};
      }
    }
    failure = d.failureText(*conn, ec);
    const bool tooSlow = conn->tooSlow.load();
    d.checkin(std::move(conn), false);
    if (attempt != 0 || !reused || tooSlow) break;
    if (delivered == 0) continue;
    if ((first.contentLength && delivered >= *first.contentLength) ||
        (length != kToEnd && delivered >= length)) {
      return {first.status, {}};
    }
    if (!first.etag.empty() || !first.lastModified.empty()) continue;
    break;
  }
  return {0, failure};
}

}  // namespace quarro::client::files
