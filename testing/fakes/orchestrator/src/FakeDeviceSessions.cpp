/*
 * Keeps one JSON array of sessions and serves it over three routes that read it, delete by id or
 * empty it. Each handler locks the state, lets the script refuse first, then does its work and
 * passes the finished reply through the script's pacing. The script is keyed by HTTP method alone,
 * which is enough because each method has one route here. The handlers share ownership of the
 * state, so it lives as long as they do.
 */
#include "quarro/testing/FakeDeviceSessions.hpp"

#include <mutex>

#include "quarro/platform/foundation/PercentEncoding.hpp"

#include "MethodScript.hpp"

namespace quarro::testing {
namespace {

const Headers jsonType = {{"Content-Type", "application/json"}};

}  // namespace

struct FakeDeviceSessions::State {
  mutable std::mutex mutex;
  nlohmann::json list = nlohmann::json::array();
  MethodScript script;
};

FakeDeviceSessions::FakeDeviceSessions(FakeOrchestrator& fake) : state_(std::make_shared<State>()) {
  auto state = state_;
  fake.route("GET", "/v1/sessions", [state](const RecordedRequest&) {
    std::lock_guard lock(state->mutex);
    if (auto r = state->script.refused("GET")) return *r;
    return state->script.paced("GET", Reply{200, jsonType, nlohmann::json{{"sessions", state->list}}.dump()});
  });
  fake.route("DELETE", "/v1/sessions/*", [state](const RecordedRequest& r) {
    std::lock_guard lock(state->mutex);
    // A refusal returns before the list is touched, so a refused sign-out leaves the sessions in
    // place.
    if (auto refused = state->script.refused("DELETE")) return *refused;
    auto id =
        platform::foundation::percentDecodeLoosely(r.path.substr(std::string_view("/v1/sessions/").size()));
    auto& list = state->list;
    // Erasing returns the next position, so the loop steps forward itself only when it keeps an
    // entry. Deleting "a" from a, b, a leaves b, and an id that is not found still gets 204.
    for (auto it = list.begin(); it != list.end();) it = it->value("id", "") == id ? list.erase(it) : it + 1;
    return state->script.paced("DELETE", Reply{.status = 204});
  });
  fake.route("POST", "/v1/sessions/signout-all", [state](const RecordedRequest&) {
    std::lock_guard lock(state->mutex);
    if (auto r = state->script.refused("POST")) return *r;
    state->list = nlohmann::json::array();
    return state->script.paced("POST", Reply{.status = 204});
  });
}

FakeDeviceSessions::~FakeDeviceSessions() = default;

void FakeDeviceSessions::add(nlohmann::json session) {
  std::lock_guard lock(state_->mutex);
  state_->list.push_back(std::move(session));
}

nlohmann::json FakeDeviceSessions::sessions() const {
  std::lock_guard lock(state_->mutex);
  return state_->list;
}

// The method picks the route: "GET" for the list, "DELETE" for one session, "POST" for signing out
// all.
void FakeDeviceSessions::refuse(std::string method, int status, int times) {
  std::lock_guard lock(state_->mutex);
  state_->script.refuse(std::move(method), Reply{status, jsonType, R"({"error":"refused"})"}, times);
}

}  // namespace quarro::testing

namespace quarro::testing {

void FakeDeviceSessions::delay(std::string method, std::chrono::milliseconds by) {
  std::lock_guard lock(state_->mutex);
  state_->script.delay(std::move(method), by);
}

std::shared_ptr<ReplyGate> FakeDeviceSessions::hold(std::string method) {
  std::lock_guard lock(state_->mutex);
  return state_->script.hold(std::move(method));
}

}  // namespace quarro::testing
