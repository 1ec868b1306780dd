// Runs the blocking client on a helper thread so that an interrupt ends the wait at once.
#include "api/HttpExchange.hpp"

#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

namespace quarro::cli {

namespace net = platform::net;

Result<net::HttpResponse> httpSend(const Context& ctx, net::HttpRequest request) {
  auto describe = [&](const std::string& reason) {
    // The query may hold secrets of a sign-in; the URL in an error stops before it.
    std::string url = request.url.substr(0, request.url.find('?'));
    return fmt::format("{} \"{}\": {}", request.method, url, reason);
  };
  if (auto e = ctx.done()) return fail(Error::wrap(describe(""), *e));
  request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(ctx.remaining());
  if (request.timeout <= std::chrono::milliseconds(0)) request.timeout = std::chrono::milliseconds(1);

  struct Shared {
    std::mutex mutex;
    std::optional<net::HttpResult> result;
  };
  auto shared = std::make_shared<Shared>();
  std::thread worker([shared, request] {
    auto r = net::sendBlocking(request);
    {
      std::lock_guard lock(shared->mutex);
      shared->result = std::move(r);
    }
    Context::notify();
  });
  auto ready = [&] {
    std::lock_guard lock(shared->mutex);
    return shared->result.has_value();
  };
  auto waited = ctx.waitUntil(ready);
  if (!waited) {
    if (!ready()) {
      worker.detach();  // the process ends soon; the request dies with it
      return fail(Error::wrap(describe(""), waited.error()));
    }
  }
  worker.join();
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
