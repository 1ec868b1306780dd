// The fake change-feed server: blocking TLS connections, one thread each, and a feed of numbered changes.
#include "quarro/testing/FakeChangeFeedServer.hpp"

#include <strings.h>
#include <sys/socket.h>

#include <fmt/format.h>
#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <mutex>
#include <pugixml.hpp>
#include <thread>

namespace quarro::testing {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// Answers HTTP over TLS on the loopback address, with one thread accepting and one more thread per
// connection. Each parsed request is recorded, then offered to the scripted handler, then to the
// feed if it is a REPORT, and otherwise gets a 404. The feed is a counter, `generation`, with a
// log of changes numbered by it, and a client's token is that number with a "t" in front. One
// mutex guards the state shared between threads, and one condition variable ends held polls,
// delays and hangs when a change or stop() arrives. start() must come before clients connect, and
// stop() joins every thread.
std::optional<std::string> FakeDavRequest::header(const std::string& name) const {
  for (const auto& [n, v] : headers) {
    if (strcasecmp(n.c_str(), name.c_str()) == 0) return v;
  }
  return std::nullopt;
}

// The fields above the mutex are set up before the accept thread starts; the ones below it are
// shared with the workers and need the lock.
struct FakeChangeFeedServer::Impl {
  Options options;
  TestIdentity identity = TestIdentity::make("fake-feed");
  asio::io_context io;
  asio::ssl::context tls{asio::ssl::context::tls_server};
  std::unique_ptr<tcp::acceptor> acceptor;
  std::uint16_t port = 0;
  std::thread acceptThread;

  mutable std::mutex mutex;
  // Signals both a new change and stopping, so waiters recheck their own condition and notifiers
  // wake them all.
  std::condition_variable changed;
  bool stopping = false;
  std::vector<std::thread> workers;
  // Lets stop() shut down sockets on which workers are blocked in a read or write.
  std::vector<int> openFds;
  std::vector<FakeDavRequest> requests;
  std::size_t accepted = 0;
  std::size_t open = 0;
  std::size_t maxOpen = 0;
  Handler handler;
  // Starts at 1, which leaves 0 free to mean that the client sent no usable token.
  std::uint64_t generation = 1;
  std::vector<std::pair<std::uint64_t, std::string>> log;
  std::string state = "ok";

  static std::string tokenOf(std::uint64_t g) { return "t" + std::to_string(g); }

  // With generation 3, "t1" gets changes 2 and 3 at once along with token "t3", and "t3" is held
  // for up to `wait` seconds. An empty token, or "t9" from beyond the counter, gets "reset" with
  // the current token and no containers.
  FakeDavReply feedReply(const FakeDavRequest& request) {
    if (options.noFeed) return {.status = 405};
    pugi::xml_document doc;
    doc.load_buffer(request.body.data(), request.body.size());
    const pugi::xml_node root = doc.document_element();
    const std::string since = root.attribute("since").value();
    const int wait = root.attribute("wait").as_int(0);
    std::unique_lock lock(mutex);
    std::uint64_t known = 0;
    if (since.size() > 1 && since[0] == 't') known = std::strtoull(since.c_str() + 1, nullptr, 10);
    // Copied before the wait, so a state set while a poll is held shows up in the next poll.
    std::string answerState = state;
    if (known == 0 || known > generation) {
      answerState = "reset";
      known = generation;
    } else if (known == generation) {
      // Waiting releases the mutex, so postChange can get in. On a time-out or a stop the answer
      // has the same token and no containers.
      changed.wait_for(lock, std::chrono::seconds(wait), [&] { return stopping || generation != known; });
    }
    std::string body = fmt::format(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><H:changes xmlns:H=\"urn:quarro:files\""
        " token=\"{}\" state=\"{}\">",
        tokenOf(generation), answerState);
    for (const auto& [g, href] : log) {
      if (g > known) body += "<H:container>" + href + "</H:container>";
    }
    body += "</H:changes>";
    return {.status = 200, .headers = {{"Content-Type", "application/xml; charset=utf-8"}}, .body = body};
  }

  static std::string serialize(const FakeDavReply& reply) {
    if (!reply.raw.empty()) return reply.raw;
    std::string out =
        fmt::format("HTTP/1.1 {} {}\r\n", reply.status,
                    std::string(http::obsolete_reason(static_cast<http::status>(reply.status))));
    bool hasLength = false;
    for (const auto& [n, v] : reply.headers) {
      // Transfer-Encoding counts as well, since a chunked reply must not carry a Content-Length. A
      // length given by the script goes out unchanged, even if it does not match the body.
      if (strcasecmp(n.c_str(), "Content-Length") == 0 || strcasecmp(n.c_str(), "Transfer-Encoding") == 0) {
        hasLength = true;
      }
      out += n + ": " + v + "\r\n";
    }
    if (!hasLength) out += fmt::format("Content-Length: {}\r\n", reply.body.size());
    out += "\r\n";
    out += reply.body;
    return out;
  }

  void serve(tcp::socket socket, std::size_t index) {
    // Taken before the move, after which `socket` no longer holds the descriptor.
    const int fd = socket.native_handle();
    asio::ssl::stream<tcp::socket> stream(std::move(socket), tls);
    boost::system::error_code ec;
    stream.handshake(asio::ssl::stream_base::server, ec);
    // Lives outside the loop because a read may already have fetched the start of the next
    // request.
    boost::beast::flat_buffer buffer;
    bool reset = false;
    while (!ec) {
      http::request_parser<http::string_body> parser;
      // Raises the limit to 1 GiB; Beast's default for requests is 1 MB and would refuse larger
      // uploads.
      parser.body_limit(1ull << 30);
      http::read(stream, buffer, parser, ec);
      if (ec) break;
      const auto& msg = parser.get();
      FakeDavRequest request{
          std::string(msg.method_string()), std::string(msg.target()), {}, msg.body(), index};
      for (const auto& field : msg) request.headers.emplace_back(field.name_string(), field.value());
      Handler current;
      {
        std::lock_guard lock(mutex);
        requests.push_back(request);
        // The handler is copied under the lock but called without it, so it may itself call
        // postChange() or requests() without a deadlock.
        current = handler;
      }
      std::optional<FakeDavReply> scripted = current ? current(request) : std::nullopt;
      FakeDavReply reply = scripted                     ? std::move(*scripted)
                           : request.method == "REPORT" ? feedReply(request)
                                                        : FakeDavReply{.status = 404};
      if (reply.delay.count() > 0) {
        std::unique_lock lock(mutex);
        // Waits on the condition variable and not in a sleep, so stop() can cut the delay short.
        changed.wait_for(lock, reply.delay, [&] { return stopping; });
      }
      if (reply.hang) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stopping; });
        break;
      }
      if (reply.closeWithoutReply) break;
      if (reply.resetWithoutReply) {
        // Closed with nothing lingering, the socket answers the client with a reset.
        const linger none{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &none, sizeof none);
        // Skips the shutdown at the end, which would begin an orderly close ahead of the reset.
        reset = true;
        break;
      }
      std::string bytes = serialize(reply);
      // Counts from the status line on: a cut after 10 bytes leaves "HTTP/1.1 2". A number beyond
      // the reply's size sends it whole, and the connection is dropped all the same.
      if (reply.cutAfter) bytes.resize(std::min(bytes.size(), *reply.cutAfter));
      if (reply.trickle.count() > 0) {
        // With `trickleAfter` 5 and a reply of 8 bytes, 5 go out together and the other 3 singly,
        // with a pause before each.
        const std::size_t atOnce = std::min(reply.trickleAfter, bytes.size());
        asio::write(stream, asio::buffer(bytes.data(), atOnce), ec);
        for (std::size_t i = atOnce; !ec && i < bytes.size(); ++i) {
          {
            std::unique_lock lock(mutex);
            if (changed.wait_for(lock, reply.trickle, [&] { return stopping; })) break;
          }
          asio::write(stream, asio::buffer(bytes.data() + i, 1), ec);
        }
      } else {
        asio::write(stream, asio::buffer(bytes), ec);
      }
      if (reply.cutAfter) break;
      if (!parser.keep_alive()) break;
    }
    // The descriptor leaves the list while the socket is still open. `stream` closes it after the
    // lock is released, so stop() cannot hit a number the system has since reused.
    std::lock_guard lock(mutex);
    std::erase(openFds, fd);
    --open;
    if (!reset) ::shutdown(fd, SHUT_RDWR);
  }
};

FakeChangeFeedServer::FakeChangeFeedServer() : FakeChangeFeedServer(Options{}) {}

FakeChangeFeedServer::FakeChangeFeedServer(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
}

FakeChangeFeedServer::~FakeChangeFeedServer() {
  stop();
}

// Meant to run once per object, because nothing clears `stopping` again after a stop.
void FakeChangeFeedServer::start() {
  Impl& d = *impl_;
  d.tls.use_certificate(asio::buffer(d.identity.certPem), asio::ssl::context::pem);
  d.tls.use_private_key(asio::buffer(d.identity.keyPem), asio::ssl::context::pem);
  if (d.options.clientCa) {
    d.tls.add_certificate_authority(asio::buffer(*d.options.clientCa));
    // verify_peer alone would still admit a client that presents no certificate.
    d.tls.set_verify_mode(asio::ssl::verify_peer | asio::ssl::verify_fail_if_no_peer_cert);
  }
  // Port 0 lets the system choose a free port, which is read back before the accept thread starts.
  d.acceptor = std::make_unique<tcp::acceptor>(d.io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  d.port = d.acceptor->local_endpoint().port();
  d.acceptThread = std::thread([&d] {
    for (;;) {
      boost::system::error_code ec;
      tcp::socket socket(d.io);
      d.acceptor->accept(socket, ec);
      if (ec) return;
      std::lock_guard lock(d.mutex);
      // Checked under the lock stop() takes, so a connection that arrives during the stop gets no
      // worker.
      if (d.stopping) return;
      const std::size_t index = d.accepted++;
      d.maxOpen = std::max(d.maxOpen, ++d.open);
      d.openFds.push_back(socket.native_handle());
      d.workers.emplace_back([&d, s = std::move(socket), index]() mutable { d.serve(std::move(s), index); });
    }
  });
}

void FakeChangeFeedServer::stop() {
  Impl& d = *impl_;
  // Makes a second call, or one on a server that was not started, do nothing; the destructor
  // relies on this.
  if (!d.acceptor) return;
  {
    std::lock_guard lock(d.mutex);
    d.stopping = true;
    for (int fd : d.openFds) ::shutdown(fd, SHUT_RDWR);
  }
  d.changed.notify_all();
  ::shutdown(d.acceptor->native_handle(), SHUT_RDWR);
  // Once the accept thread has ended no worker can be added, so the list taken below is complete.
  if (d.acceptThread.joinable()) d.acceptThread.join();
  // Moved out and joined without the lock, since a worker needs the mutex to finish.
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(d.mutex);
    workers = std::move(d.workers);
  }
  for (auto& t : workers) t.join();
  d.acceptor.reset();
}

std::uint16_t FakeChangeFeedServer::port() const {
  return impl_->port;
}

const TestIdentity& FakeChangeFeedServer::identity() const {
  return impl_->identity;
}

void FakeChangeFeedServer::postChange(const std::string& containerHref) {
  {
    std::lock_guard lock(impl_->mutex);
    // The number goes up first, so the first change gets 2 and a client holding the initial "t1"
    // sees it.
    impl_->log.emplace_back(++impl_->generation, containerHref);
  }
  impl_->changed.notify_all();
}

void FakeChangeFeedServer::setState(const std::string& state) {
  std::lock_guard lock(impl_->mutex);
  impl_->state = state;
}

std::string FakeChangeFeedServer::currentToken() const {
  std::lock_guard lock(impl_->mutex);
  return Impl::tokenOf(impl_->generation);
}

// Takes effect from the next request, also on connections that are already open.
void FakeChangeFeedServer::setHandler(Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handler = std::move(handler);
}

std::vector<FakeDavRequest> FakeChangeFeedServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::size_t FakeChangeFeedServer::connectionsAccepted() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->accepted;
}

// The highest number open at the same moment so far, which does not fall when connections close.
std::size_t FakeChangeFeedServer::maxConcurrentConnections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->maxOpen;
}

}  // namespace quarro::testing
