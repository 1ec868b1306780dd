// State behind DavClient: the TLS context, the pin, the connection pool and the watchdog.
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "quarro/client/files/DavClient.hpp"
#include "quarro/client/files/DavSpeedFloor.hpp"
#include "quarro/platform/net/PinnedTls.hpp"

namespace quarro::client::files {

// What a reply body buffered whole may hold.
inline constexpr std::uint64_t kBufferedBodyLimit = 64ull * 1024 * 1024;

using DavHeaders = std::vector<std::pair<std::string, std::string>>;

// Milliseconds of the monotonic clock.
std::int64_t davNowMs();

struct DavClient::Impl {
  struct Conn {
    Conn(boost::asio::ssl::context& tls, DavSpeedFloor speedFloor)
        : tlsStream(socket, tls), floor(speedFloor) {}

    boost::asio::io_context ioContext;
    boost::asio::ip::tcp::socket socket{ioContext};
    boost::asio::ssl::stream<boost::asio::ip::tcp::socket&> tlsStream;
    boost::beast::flat_buffer readBuffer;
    bool reused = false;
    std::atomic<std::int64_t> lastActivityMs{0};
    std::atomic<int> raisedTimeoutSeconds{0};
    std::atomic<int> fd{-1};       // the socket's descriptor for the watchdog, -1 once closed
    std::atomic<bool> cut{false};  // shut down by the watchdog; its exchange is about to fail
    // Reply bytes read so far; the watchdog counts a change as progress, so reads need no clock.
    std::atomic<std::uint64_t> bytesIn{0};
    std::atomic<std::int64_t> headDeadlineMs{0};  // 0 unless a reply head is awaited
    std::atomic<bool> metered{false};             // a reply body is read under the speed floor
    std::atomic<bool> lateHead{false};            // cut because the head did not arrive in time
    std::atomic<bool> tooSlow{false};             // cut because the body fell below the floor
    // The watchdog's own bookkeeping, under poolMutex.
    std::uint64_t seenBytes = 0;
    DavSpeedFloor floor;

    void stamp() { lastActivityMs.store(davNowMs()); }
    void counted(std::size_t n) { bytesIn.fetch_add(n, std::memory_order_relaxed); }
  };
  using ConnPtr = std::unique_ptr<Conn>;

  explicit Impl(TDavConfig cfg);
  ~Impl();

  TDavConfig config;
  platform::net::PinnedTlsContext tlsContext;
  std::mutex poolMutex;
  std::condition_variable poolReady;
  std::vector<ConnPtr> idle;
  std::vector<Conn*> active;
  unsigned openCount = 0;
  std::int64_t lastPoolProgressMs = 0;  // last time a connection came back or a slot freed
  // Forms of request the server was seen to refuse, learnt from its answers, for the client's lifetime.
  std::atomic<bool> untaggedReads{false};        // a tagged range comes back whole and without a tag
  std::atomic<bool> refusesTaggedPut{false};     // a PUT's If with the tag the file still has draws 412
  std::atomic<bool> refusesTaggedMove{false};    // a MOVE's If with the destination's own tag draws 412
  std::atomic<bool> refusesTaggedDelete{false};  // a DELETE's If with the file's own tag draws 412
  std::condition_variable watchdogWake;
  bool stopping = false;
  std::thread watchdogThread;

  ConnPtr checkout(std::string& errorText);
  void checkin(ConnPtr conn, bool keepAlive);
  ConnPtr connect(std::string& errorText);
  void watchdog();

  // One buffered exchange; replyBody may be null.
  TDavResult roundTrip(std::string_view verb, const std::string& target, const DavHeaders& headers,
                       const std::string& body, std::string* replyBody, int timeoutSeconds);
  // Takes each piece of a reply body as it arrives, with the reply's status; a text ends the exchange as
  // its failure.
  using ReplySink = std::function<std::optional<std::string>(int status, std::string_view piece)>;
  // One exchange whose reply body goes to `sink` as it arrives.
  TDavResult exchange(std::string_view verb, const std::string& target, const DavHeaders& headers,
                      const std::string& body, const ReplySink& sink, int timeoutSeconds);

  // The server as a URI names it: an IPv6 literal in brackets, the port unless it is HTTPS's own.
  std::string authority() const;
  // Request head with Host and User-Agent first, then `headers`, then the body's fields when it has one.
  std::string composeHead(std::string_view verb, const std::string& target, const DavHeaders& headers) const;

  // The request is on its way: the reply head must be complete within the exchange's limit.
  void awaitHead(Conn& conn);
  // The head is in: from here the body is read under the speed floor.
  void headArrived(Conn& conn);
  void bodyDone(Conn& conn);
  // The text of a failed read, naming the watchdog's reason when it cut the connection.
  std::string failureText(const Conn& conn, const boost::system::error_code& ec) const;

  void raiseTimeout(Conn& conn, int timeoutSeconds);
  void restoreTimeout(Conn& conn);
  void setSocketTimeouts(Conn& conn, int seconds);
};

inline constexpr const char* kUnusableTag = "the entity tag holds bytes a tag may not hold";

// The check before a write, for a server that refuses the tag a write names: none while `path` still
// carries `etag`; a 412 of our own when it is gone or carries another; the listing's failure otherwise.
std::optional<TDavResult> davTagStillHeld(DavClient& client, const std::string& path,
                                          const std::string& etag);

// Whether a request of this method may be sent again after it reached the server.
bool davMethodIsIdempotent(std::string_view verb);

}  // namespace quarro::client::files
