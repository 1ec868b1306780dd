// One client for the whole run on a thread of its own: the requests of a run, made one after the other,
// share one kept-alive connection per host, and an interrupt still ends the wait at once.
#include "api/HttpExchange.hpp"

#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace quarro::cli {

namespace asio = boost::asio;
namespace net = platform::net;

namespace {

struct RunClient {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  net::HttpClient client{io.get_executor()};
  std::thread thread{[this] { io.run(); }};
};

RunClient& runClient() {
  // Never torn down: the exit must not wait for a request left behind by an interrupt, nor close TLS
  // connections after OpenSSL has cleaned up.
  static RunClient* const client = new RunClient;
  return *client;
}

}  // namespace

Result<net::HttpResponse> httpSend(const Context& ctx, net::HttpRequest request) {
  // The query may hold secrets of a sign-in; the URL in an error stops before it.
  const std::string shownUrl = request.url.substr(0, request.url.find('?'));
  auto describe = [&](const std::string& reason) {
    return fmt::format("{} \"{}\": {}", request.method, shownUrl, reason);
  };
  if (auto e = ctx.done()) return fail(Error::wrap(describe(""), *e));
  request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(ctx.remaining());
  if (request.timeout <= std::chrono::milliseconds(0)) request.timeout = std::chrono::milliseconds(1);

  struct Shared {
    std::mutex mutex;
    std::optional<net::HttpResult> result;
  };
  auto shared = std::make_shared<Shared>();
  auto& run = runClient();
  // The request's own time-out ends it at the deadline; one the caller stops waiting for on an interrupt
  // finishes (or times out) on the client's thread, and its connection is not reused meanwhile.
  asio::co_spawn(run.io, run.client.send(request), [shared](std::exception_ptr error, net::HttpResult r) {
    {
      std::lock_guard lock(shared->mutex);
      if (error) r = std::unexpected(net::NetError{net::NetErrorCode::cancelled, "request ended"});
      shared->result = std::move(r);
    }
    Context::notify();
  });
  auto ready = [&] {
    std::lock_guard lock(shared->mutex);
    return shared->result.has_value();
  };
  if (auto waited = ctx.waitUntil(ready); !waited && !ready())
    return fail(Error::wrap(describe(""), waited.error()));
  std::lock_guard lock(shared->mutex);
  auto& r = *shared->result;
  if (r) return std::move(*r);
  const auto& e = r.error();
  switch (e.code) {
    case net::NetErrorCode::cancelled:
      return fail(Error::wrap(describe(""), cancelledError()));
    case net::NetErrorCode::timedOut:
      if (ctx.cancelled()) return fail(Error::wrap(describe(""), cancelledError()));
      return fail(Error::wrap(describe(""), deadlineError()));
    default:
      return fail(describe(e.message.empty() ? net::toString(e.code) : e.message));
  }
}

}  // namespace quarro::cli
