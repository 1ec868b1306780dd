// A fake orchestrator region on 127.0.0.1 built on the scripted HTTP server.
#include "quarro/testing/FakeOrchestrator.hpp"

#include <mutex>
#include <string_view>

#include <nlohmann/json.hpp>

#include "quarro/platform/foundation/PercentEncoding.hpp"

namespace quarro::testing {

// Holds the server and the data its built-in handlers read. The mutex guards the token,
// workstations and health settings, which tests may change while requests are served; the options
// stay as constructed and are read without it.
struct FakeOrchestrator::Impl {
  Options options;
  FakeHttpServer server;
  mutable std::mutex mutex;
  // While this is empty every request is accepted, with or without an Authorization header.
  std::optional<std::string> token;
  std::vector<nlohmann::json> workstations;
  std::chrono::milliseconds healthDelay{0};
  int healthStatus = 200;
  bool healthDrop = false;

  explicit Impl(Options o)
      : options(std::move(o)), server(FakeHttpServer::Options{options.tls, options.certificates}) {}

  // A reply of 401 when the request lacks the expected bearer token.
  std::optional<Reply> refuseWithoutToken(const RecordedRequest& r) const {
    // Takes the mutex itself, so a handler must call this before locking; the other way round, the
    // thread would wait for itself.
    std::lock_guard lock(mutex);
    if (!token) return std::nullopt;
    // The whole value must match, so with token "abc" the header has to read exactly "Bearer abc".
    if (r.header("Authorization") == "Bearer " + *token) return std::nullopt;
    return Reply{401, {{"Content-Type", "application/json"}}, R"({"error":"unauthorized"})"};
  }

  static Reply json(int status, const nlohmann::json& body) {
    return Reply{status, {{"Content-Type", "application/json"}}, body.dump()};
  }
};

FakeOrchestrator::FakeOrchestrator() : FakeOrchestrator(Options{}) {}

// The built-in routes go in first, so that routes a test adds later win over them.
FakeOrchestrator::FakeOrchestrator(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
  // The handlers keep this raw pointer. It stays valid because Impl sits on the heap and owns the
  // server that holds them.
  Impl* impl = impl_.get();
  impl->server.route("GET", "/healthz", [impl](const RecordedRequest&) {
    std::lock_guard lock(impl->mutex);
    // The body says "ok" whatever the status is, so a test that sets 503 changes the code but not
    // the text. This route asks for no token.
    Reply reply = Impl::json(impl->healthStatus, {{"status", "ok"}, {"region", impl->options.region}});
    reply.delay = impl->healthDelay;
    reply.closeWithoutReply = impl->healthDrop;
    return reply;
  });
  impl->server.route("GET", "/v1/workstations", [impl](const RecordedRequest& r) {
    if (auto refused = impl->refuseWithoutToken(r)) return *refused;
    std::lock_guard lock(impl->mutex);
    return Impl::json(200, {{"workstations", impl->workstations}, {"can_provision", true}});
  });
  impl->server.route("GET", "/v1/workstations/*", [impl](const RecordedRequest& r) {
    if (auto refused = impl->refuseWithoutToken(r)) return *refused;
    std::string id =
        platform::foundation::percentDecodeLoosely(r.path.substr(std::string("/v1/workstations/").size()));
    std::lock_guard lock(impl->mutex);
    for (const auto& w : impl->workstations) {
      // The first workstation with the id wins and is sent inside a "workstation" object, while
      // the list route sends them bare in an array.
      if (w.value("id", "") == id) return Impl::json(200, {{"workstation", w}});
    }
    return Impl::json(404, {{"error", "workspace not found"}});
  });
  impl->server.route("POST", "/v1/events", [impl](const RecordedRequest& r) {
    if (auto refused = impl->refuseWithoutToken(r)) return *refused;
    // Nothing is stored here: eventPosts() later picks the events out of the requests the server
    // recorded, so clearRequests() drops them too.
    return Impl::json(202, nlohmann::json::object());
  });
}

FakeOrchestrator::~FakeOrchestrator() = default;

void FakeOrchestrator::start() {
  impl_->server.start();
}

void FakeOrchestrator::stop() {
  impl_->server.stop();
}
std::string FakeOrchestrator::baseUrl() const {
  return impl_->server.baseUrl();
}
const std::string& FakeOrchestrator::region() const {
  return impl_->options.region;
}

void FakeOrchestrator::setHealth(std::chrono::milliseconds delay, int status, bool drop) {
  std::lock_guard lock(impl_->mutex);
  impl_->healthDelay = delay;
  impl_->healthStatus = status;
  impl_->healthDrop = drop;
}

// Takes effect for the next check, including those of the other fakes that ask acceptsToken().
void FakeOrchestrator::requireToken(std::string token) {
  std::lock_guard lock(impl_->mutex);
  impl_->token = std::move(token);
}

// A missing refusal means the request is accepted, hence the negation. The companion fakes call
// this before taking their own lock.
bool FakeOrchestrator::acceptsToken(const RecordedRequest& request) const {
  return !impl_->refuseWithoutToken(request);
}

// Malformed JSON throws here, at the call that supplied it, and leaves the list unchanged.
void FakeOrchestrator::addWorkstation(std::string workstationJson) {
  std::lock_guard lock(impl_->mutex);
  impl_->workstations.push_back(nlohmann::json::parse(workstationJson));
}

void FakeOrchestrator::route(std::string method, std::string pattern, Reply reply) {
  impl_->server.route(std::move(method), std::move(pattern), std::move(reply));
}

void FakeOrchestrator::route(std::string method, std::string pattern, Handler handler) {
  impl_->server.route(std::move(method), std::move(pattern), std::move(handler));
}

std::vector<RecordedRequest> FakeOrchestrator::requests() const {
  return impl_->server.requests();
}
void FakeOrchestrator::clearRequests() {
  impl_->server.clearRequests();
}
FakeHttpServer& FakeOrchestrator::server() {
  return impl_->server;
}

}  // namespace quarro::testing
