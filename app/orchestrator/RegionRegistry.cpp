// The orchestrator's regions: the base URL of each, and the region that answers fastest from here.
#include "orchestrator/RegionRegistry.hpp"

#include <chrono>
#include <cstdlib>
#include <limits>
#include <memory>
#include <utility>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/system/system_error.hpp>
#include <boost/url/parse.hpp>

#include "quarro/platform/dispatch/Clock.hpp"

#include "orchestrator/AnalyticsIdentity.hpp"

namespace quarro::app {
namespace {

// The largest finite double stands for no reply. The choice below uses a strict comparison
// starting from this same value, so a failed probe can never be picked.
constexpr double kFailed = std::numeric_limits<double>::max();

std::string setting(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  std::string out = v && *v ? v : fallback;
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

struct ProbeResult {
  std::string region;
  double seconds = kFailed;
  int finished = 0;  // order of finishing, from 1
};

// Every path that completes returns a result, with failure shown by the untouched kFailed time, so
// one unreachable region does not spoil the other's probe.
platform::dispatch::Async<ProbeResult> probe(std::string region, double timeoutSeconds, UrlSession session,
                                             std::shared_ptr<int> finishCount) {
  ProbeResult result{region};
  platform::net::HttpRequest request;
  request.method = "GET";
  request.url = RegionRegistry::baseUrl(region) + "/healthz";
  auto parsed = boost::urls::parse_absolute_uri(request.url);
  if (parsed && !parsed->host().empty()) {
    // Fractions of a second survive to the millisecond: 1.5 becomes 1500 ms, and anything finer is
    // cut off.
    request.timeout = std::chrono::milliseconds(static_cast<std::int64_t>(timeoutSeconds * 1000));
    AnalyticsIdentity::apply(request);
    auto& clock = platform::dispatch::Clock::system();
    auto start = clock.now();
    try {
      auto reply = co_await session(std::move(request));
      // Only the presence of a reply is tested, not its status, so an error page counts as
      // reachable.
      if (reply) result.seconds = std::chrono::duration<double>(clock.now() - start).count();
    } catch (const boost::system::system_error&) {
      // Cancelled: counts as failed.
    }
  }
  // Failed probes are numbered too, so the two results always hold 1 and 2 in some order.
  result.finished = ++*finishCount;
  co_return result;
}

platform::dispatch::Async<std::string> fastestRegion(double timeoutSeconds, UrlSession session) {
  using namespace boost::asio::experimental::awaitable_operators;
  // Shared ownership keeps the counter alive for as long as either probe holds it.
  auto finishCount = std::make_shared<int>(0);
  std::string us(RegionRegistry::regions[0]);
  std::string eu(RegionRegistry::regions[1]);
  // This waits for both probes, so the call takes as long as the slower one, up to its timeout,
  // even when the other has replied.
  auto [first, second] = co_await (probe(us, timeoutSeconds, session, finishCount) &&
                                   probe(eu, timeoutSeconds, session, finishCount));
  // Taken in the order they finished: only a strictly faster time replaces the best so far.
  std::array<ProbeResult, 2> byFinish{first, second};
  // Ordering matters only for equal times: if both took 0.2 s, the one that finished first is seen
  // first and the second, not being strictly faster, does not replace it.
  if (byFinish[1].finished < byFinish[0].finished) std::swap(byFinish[0], byFinish[1]);
  std::string best(RegionRegistry::defaultRegion);
  double bestTime = kFailed;
  for (const auto& r : byFinish) {
    if (r.seconds < bestTime) {
      best = r.region;
      bestTime = r.seconds;
    }
  }
  co_return best;
}

}  // namespace

// The environment is read on each call, so nothing is cached here. The region must match exactly;
// another spelling gets the default host.
std::string RegionRegistry::baseUrl(std::optional<std::string_view> region) {
  if (region && *region == "eu-central-1")
    return setting("QUARRO_API_EU", "https://api.eu-central-1.quarro.app");
  return setting("QUARRO_API", "https://api.quarro.app");
}

platform::dispatch::Async<std::string> RegionRegistry::bestRegion(double timeoutSeconds, UrlSession session) {
  return fastestRegion(timeoutSeconds, std::move(session));
}

}  // namespace quarro::app
