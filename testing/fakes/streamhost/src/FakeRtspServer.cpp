// The fake host's RTSP server: Asio coroutines on one thread, one request per connection.
#include "quarro/testing/FakeRtspServer.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <mutex>
#include <sstream>
#include <thread>

#include "HostCipher.hpp"

namespace quarro::testing {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Bytes = std::vector<std::uint8_t>;

namespace {

std::string lowerCase(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Removing '\r' matters as well as blanks: the request is split at '\n', so each line can still
// end in a carriage return.
std::string strip(const std::string& s) {
  const auto a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

// Each char goes through uint8_t first; where char is signed, a byte such as 0x80 would otherwise
// be sign-extended and spoil the higher bits.
std::uint32_t be32(const std::string& b, std::size_t at) {
  return (std::uint32_t(static_cast<std::uint8_t>(b[at])) << 24) |
         (std::uint32_t(static_cast<std::uint8_t>(b[at + 1])) << 16) |
         (std::uint32_t(static_cast<std::uint8_t>(b[at + 2])) << 8) |
         std::uint32_t(static_cast<std::uint8_t>(b[at + 3]));
}

void appendBe32(std::string& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xff));
}

// Reads "Name: value" lines and the body of one plain RTSP request.
FakeRtspServer::Received parsePlain(const std::string& text) {
  FakeRtspServer::Received r;
  // Without a blank line the whole text is taken as the head and the body stays empty. With one,
  // everything after it becomes the body, whatever Content-length says.
  const auto end = text.find("\r\n\r\n");
  const std::string head = text.substr(0, end);
  if (end != std::string::npos) r.body = text.substr(end + 4);
  std::istringstream lines(head);
  std::string line;
  std::getline(lines, line);
  std::istringstream first(line);
  first >> r.method >> r.uri;
  while (std::getline(lines, line)) {
    // Only the first colon separates name and value, so a value may contain colons itself. Lines
    // without a colon are skipped.
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    r.headers.emplace_back(lowerCase(strip(line.substr(0, colon))), strip(line.substr(colon + 1)));
  }
  return r;
}

// Whether `buf` holds a whole plain request (head plus Content-length body).
bool plainComplete(const std::string& buf) {
  const auto end = buf.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  const FakeRtspServer::Received r = parsePlain(buf.substr(0, end + 4));
  const std::string length = r.header("content-length");
  // A request without the header has no body, so it is complete as soon as the blank line has
  // arrived.
  const std::size_t need = length.empty() ? 0 : std::stoul(length);
  return buf.size() >= end + 4 + need;
}

std::string reasonFor(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 404:
      return "Not Found";
    case 454:
      return "Session Not Found";
    default:
      return "Error";
  }
}

}  // namespace

// The name must be given in lower case, because parsePlain stores names that way. The first match
// wins, and a missing header looks the same as an empty one.
std::string FakeRtspServer::Received::header(const std::string& lowerName) const {
  for (const auto& [n, v] : headers) {
    if (n == lowerName) return v;
  }
  return {};
}

// FakeStreamHost's sdpFor() finds the encryptionRequested line by its exact text, line ending
// included. If that line changes here without the search text, the replacement silently stops
// happening.
std::string FakeRtspServer::defaultSdp() {
  return "v=0\r\n"
         "o=- 0 0 IN IP4 127.0.0.1\r\n"
         "s=FakeHost\r\n"
         "a=x-ss-general.featureFlags:1\r\n"
         "a=x-ss-general.encryptionRequested:4\r\n"
         "m=video 47998 RTP/AVP 96 97\r\n"
         "a=rtpmap:96 H264/90000\r\n"
         "a=rtpmap:97 H265/90000\r\n";
}

// The io_context runs on one thread, so held and replySeq, used by the coroutines there, need no
// lock. The mutex guards script, log and connections, which the test thread also reaches.
struct FakeRtspServer::Impl {
  // Declared first so that it is destroyed last, after the acceptor and sockets that depend on it.
  asio::io_context io;
  tcp::acceptor acceptor{io};
  // Sockets parked here keep their connections open after serve() has ended; destroying a socket
  // would close it.
  std::vector<tcp::socket> held;
  std::thread thread;
  mutable std::mutex mutex;
  Script script;
  std::vector<Received> log;
  int connections = 0;
  std::uint32_t replySeq = 0;

  asio::awaitable<void> acceptLoop() {
    for (;;) {
      boost::system::error_code ec;
      tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      asio::co_spawn(io, serve(std::move(socket)), asio::detached);
    }
  }

  // Serves one connection: reads a whole request, records it, looks up the scripted answer and
  // sends the reply. Every co_await happens outside the locked blocks.
  asio::awaitable<void> serve(tcp::socket socket) {
    Script s;
    {
      std::lock_guard lock(mutex);
      ++connections;
      // The connection works on its own copy, so a later setScript() affects only connections not
      // yet being served.
      s = script;
    }
    std::string buf;
    std::array<char, 4096> piece{};
    Received request;
    for (;;) {
      bool complete = false;
      // In encrypted mode the top bit of the first four bytes marks a sealed frame. Plain RTSP
      // starts with ASCII letters, whose top bit is clear, so both kinds can be told apart once
      // four bytes are in.
      if (s.encrypted && buf.size() >= 4 && (be32(buf, 0) & 0x80000000u)) {
        // The other 31 bits give the ciphertext length, and 24 covers the length word, the
        // sequence number and the tag. A first word of 0x80000064 means 100 bytes of ciphertext,
        // so 124 in all.
        complete = buf.size() >= 24 + (be32(buf, 0) & 0x7fffffffu);
      } else if (!s.encrypted || buf.size() >= 4) {
        complete = plainComplete(buf);
      }
      if (complete) break;
      boost::system::error_code ec;
      const std::size_t n =
          co_await socket.async_read_some(asio::buffer(piece), asio::redirect_error(asio::use_awaitable, ec));
      // A client that closes before its request is complete is counted in connections but leaves
      // no log entry.
      if (ec) co_return;
      buf.append(piece.data(), n);
    }
    if (s.encrypted && (be32(buf, 0) & 0x80000000u)) {
      const std::uint32_t n = be32(buf, 0) & 0x7fffffffu;
      const std::uint32_t seq = be32(buf, 4);
      const Bytes tag(buf.begin() + 8, buf.begin() + 24);
      const Bytes cipher(buf.begin() + 24, buf.begin() + 24 + n);
      const auto plain = hostcipher::open(cipher, tag, s.key, hostcipher::nonce(seq, 'C', 'R'));
      // A frame that does not open is still logged, as an empty request with decryptOk false, and
      // is then answered under the empty key.
      request = plain ? parsePlain(std::string(plain->begin(), plain->end())) : Received{};
      request.encrypted = true;
      request.frameSeq = seq;
      request.decryptOk = plain.has_value();
    } else {
      request = parsePlain(buf);
    }
    {
      std::lock_guard lock(mutex);
      // Logging comes before any reply, so a test that has seen the reply can already find the
      // request in received().
      log.push_back(request);
    }

    std::string key = request.method;
    if (key == "SETUP") {
      // The stream name becomes part of the key, so each SETUP can be scripted on its own: a uri
      // ending in "streamid=video" gives "SETUP video".
      const auto at = request.uri.find("streamid=");
      key += " " + (at == std::string::npos ? std::string() : request.uri.substr(at + 9));
    }
    Answer answer;
    // A request with no scripted entry keeps a default-constructed Answer.
    if (auto it = s.answers.find(key); it != s.answers.end()) answer = it->second;

    if (answer.mode == Mode::closeWithoutReply) co_return;
    if (answer.mode == Mode::silentKeepOpen) {
      held.push_back(std::move(socket));
      co_return;
    }

    std::string text = (answer.mode == Mode::httpStatusLine ? "HTTP/1.1 " : "RTSP/1.0 ") +
                       std::to_string(answer.status) + " " + reasonFor(answer.status) + "\r\n";
    text += "CSeq: " + request.header("cseq") + "\r\n";
    std::vector<std::pair<std::string, std::string>> headers = answer.headers;
    std::string body;
    // With replaceHeaders set, the reply carries only the scripted headers after CSeq, and no
    // body, not even the SDP.
    if (!answer.replaceHeaders) {
      if (request.method == "OPTIONS")
        headers.emplace_back("Public", "OPTIONS, DESCRIBE, SETUP, ANNOUNCE, PLAY");
      if (request.method == "DESCRIBE") {
        body = s.describeSdp.empty() ? defaultSdp() : s.describeSdp;
        headers.emplace_back("Content-Type", "application/sdp");
      }
      if (request.method == "SETUP") {
        // Any SETUP other than audio or video is given the control port.
        const std::uint16_t port = key == "SETUP audio"   ? s.audioPort
                                   : key == "SETUP video" ? s.videoPort
                                                          : s.controlPort;
        headers.emplace_back("Session", s.session);
        headers.emplace_back("Transport",
                             "unicast;server_port=" + std::to_string(port) + "-" + std::to_string(port + 1));
        if (key == "SETUP control") headers.emplace_back("X-SS-Connect-Data", s.connectData);
        if (key != "SETUP control") headers.emplace_back("X-SS-Ping-Payload", s.pingPayloadHex);
      }
    }
    for (const auto& [n, v] : headers) text += n + ": " + v + "\r\n";
    if (!body.empty()) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    text += "\r\n" + body;

    std::string wire = text;
    if (s.encrypted && answer.mode != Mode::plaintextReply) {
      // Replies have their own counter, separate from the client's numbers, and it is shared by
      // all connections.
      const std::uint32_t seq = replySeq++;
      const Bytes plain(text.begin(), text.end());
      const auto sealed = hostcipher::seal(plain, s.key, hostcipher::nonce(seq, 'H', 'R'));
      wire.clear();
      if (sealed) {
        const std::uint32_t n =
            answer.mode == Mode::oversizeFrame ? 65537u : std::uint32_t(sealed->ciphertext.size());
        appendBe32(wire, n | 0x80000000u);
        appendBe32(wire, seq);
        Bytes tag = sealed->tag;
        if (answer.mode == Mode::tamperTag) tag[0] ^= 0x01;
        wire.append(tag.begin(), tag.end());
        wire.append(sealed->ciphertext.begin(), sealed->ciphertext.end());
      }
    }
    boost::system::error_code ec;
    co_await asio::async_write(socket, asio::buffer(wire), asio::redirect_error(asio::use_awaitable, ec));
    if (answer.mode == Mode::replyAndKeepOpen) {
      held.push_back(std::move(socket));
      co_return;
    }
    // The error code overload keeps a client that has already gone from causing an exception here.
    socket.shutdown(tcp::socket::shutdown_both, ec);
  }
};

FakeRtspServer::FakeRtspServer() : impl_(std::make_unique<Impl>()) {}

FakeRtspServer::~FakeRtspServer() {
  stop();
}

void FakeRtspServer::setScript(Script script) {
  std::lock_guard lock(impl_->mutex);
  impl_->script = std::move(script);
}

// Returns the port chosen by the system. Asio throws if opening, binding or listening fails.
std::uint16_t FakeRtspServer::start() {
  Impl& d = *impl_;
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  d.acceptor.open(endpoint.protocol());
  d.acceptor.set_option(tcp::acceptor::reuse_address(true));
  d.acceptor.bind(endpoint);
  d.acceptor.listen();
  // The accept loop is queued before the thread starts, because io.run() returns at once when it
  // has no work.
  asio::co_spawn(d.io, d.acceptLoop(), asio::detached);
  d.thread = std::thread([&d] { d.io.run(); });
  return d.acceptor.local_endpoint().port();
}

// Joining comes before clearing held, since coroutines on that thread may still be adding sockets
// to it.
void FakeRtspServer::stop() {
  Impl& d = *impl_;
  d.io.stop();
  if (d.thread.joinable()) d.thread.join();
  d.held.clear();
}

std::vector<FakeRtspServer::Received> FakeRtspServer::received() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

int FakeRtspServer::connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connections;
}

}  // namespace quarro::testing
