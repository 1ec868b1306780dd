// Ranged download streamed into a sink, with one resume guarded by the first reply's validators.
#include <array>
#include <boost/asio/write.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/read.hpp>

#include "files/dav_client_impl.hpp"
#include "quarro/client/files/dav_multistatus.hpp"
#include "quarro/client/files/dav_path.hpp"

namespace quarro::client::files {

namespace asio = boost::asio;
namespace http = boost::beast::http;

namespace {

// Asks for a byte range and hands the body to the sink piece by piece, counting what was
// delivered. When a reused connection fails, a second pass asks for the rest from where the sink
// left off, and goes on only if the reply matches the first one's tag or date. A connection goes
// back as reusable only after its reply was read to the end.
constexpr std::size_t kChunk = 262144;
constexpr std::size_t kDrainChunk = 4096;
constexpr const char* kRangeMismatch = "the host answered a different range than the one asked for";
constexpr const char* kChangedMeanwhile = "the file changed on the host while it was being read";

// What a resume is measured against. The status is also what the caller gets in the end, so a
// download that began with 200 reports 200 even when its tail came as 206.
struct FirstReply {
  bool seen = false;
  int status = 0;
  std::string etag;
  std::string lastModified;
  std::optional<std::uint64_t> contentLength;
};

// One read into the parser's current buffer; a full buffer is not an error here.
void readSome(DavClient::Impl::Conn& conn, http::response_parser<http::buffer_body>& parser,
              boost::system::error_code& ec) {
  conn.stamp();
  http::read_some(conn.tlsStream, conn.readBuffer, parser, ec);
  if (ec == http::error::need_buffer) ec = {};
}

}  // namespace

TDavResult DavClient::getRange(const std::string& path, std::uint64_t offset, std::uint64_t length,
                               const Sink& sink) {
  Impl& d = *impl_;
  const std::string target = encodeDavPath(path);
  std::uint64_t delivered = 0;
  FirstReply first;
  std::vector<std::uint8_t> buffer(kChunk);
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
      // The end is inclusive: offset 100 and length 50 with 20 bytes delivered give start 120,
      // remaining 30 and "bytes=120-149".
      if (remaining != kToEnd) range += std::to_string(start + remaining - 1);
      headers.emplace_back("Range", std::move(range));
    }
    if (resuming) {
      // If-Range needs a strong tag, so a weak one falls back to the date; with neither, the
      // header is left out and the reply's own validators decide below.
      if (!first.etag.empty() && !first.etag.starts_with("W/")) {
        headers.emplace_back("If-Range", first.etag);
      } else if (!first.lastModified.empty()) {
        headers.emplace_back("If-Range", first.lastModified);
      }
    }
    const std::string head = d.composeHead("GET", target, headers) + "\r\n";

    boost::system::error_code ec;
    asio::write(conn->tlsStream, asio::buffer(head), ec);
    conn->stamp();
    http::response_parser<http::buffer_body> parser;
    parser.header_limit(8192);
    // Beast's default limit for a response body would end a large download with an error.
    parser.body_limit(boost::none);
    if (!ec) {
      conn->stamp();
      http::read_header(conn->tlsStream, conn->readBuffer, parser, ec);
    }
    if (!ec) {
      const auto& reply = parser.get();
      const int status = static_cast<int>(reply.result_int());
      if (status != 200 && status != 206) {
        // The body is read and dropped so that the connection can serve another request; if that
        // fails, the status still stands and only the connection is given up.
        std::array<char, kDrainChunk> drain;
        while (!ec && !parser.is_done()) {
          parser.get().body().data = drain.data();
          parser.get().body().size = drain.size();
          readSome(*conn, parser, ec);
        }
        const bool keepAlive = !ec && parser.keep_alive();
        d.checkin(std::move(conn), keepAlive);
        return {status, {}};
      }
      const std::string etag(reply[http::field::etag]);
      const std::string lastModified(reply[http::field::last_modified]);
      // A 200 carries the whole file and so starts at 0: right for a read from the beginning,
      // refused below for one that asked for a later start.
      const std::optional<std::uint64_t> replyStart =
          status == 200 ? std::optional<std::uint64_t>(0)
                        : contentRangeStart(reply[http::field::content_range]);
      if (!replyStart || *replyStart != start) {
        d.checkin(std::move(conn), false);
        return {0, kRangeMismatch};
      }
      if (!resuming) {
        first = {true, status, etag, lastModified, {}};
        if (auto cl = parser.content_length()) first.contentLength = *cl;
      } else {
        // The date counts only when this reply has no tag; a tag that differs from the first one
        // is a changed file even under the same date.
        const bool sameFile =
            etag.empty() ? (!lastModified.empty() && lastModified == first.lastModified) : etag == first.etag;
        if (!sameFile || status != 206) {
          d.checkin(std::move(conn), false);
          return {0, kChangedMeanwhile};
        }
      }
      while (!ec && !parser.is_done()) {
        parser.get().body().data = buffer.data();
        parser.get().body().size = buffer.size();
        readSome(*conn, parser, ec);
        conn->stamp();
        if (ec) break;
        // The parser leaves in `size` the room it did not fill, hence the subtraction, and hence
        // both fields are set anew before each read.
        const std::size_t got = buffer.size() - parser.get().body().size;
        // A read may consume only framing, such as a chunk's size line, and yield no body bytes.
        if (got == 0) continue;
        if (!sink(buffer.data(), got)) {
          d.checkin(std::move(conn), false);
          return {status, "aborted by sink"};
        }
        delivered += got;
      }
      if (!ec) {
        const bool keepAlive = parser.keep_alive();
        d.checkin(std::move(conn), keepAlive);
        return {first.status, {}};
      }
    }
    failure = ec.message();
    d.checkin(std::move(conn), false);
    // Only a reused connection earns a second pass, since the server may have closed it while it
    // lay idle.
    if (attempt != 0 || !reused) break;
    if (delivered == 0) continue;
    // The failure came after the last wanted byte, so the read is complete. Going on would ask for
    // an empty range: offset 100, length 50, all 50 delivered gives "bytes=150-149".
    if ((first.contentLength && delivered >= *first.contentLength) ||
        (length != kToEnd && delivered >= length)) {
      return {first.status, {}};
    }
    // Without a tag or a date nothing could show that the rest belongs to the same file.
    if (!first.etag.empty() || !first.lastModified.empty()) continue;
    break;
  }
  return {0, failure};
}

}  // namespace quarro::client::files
