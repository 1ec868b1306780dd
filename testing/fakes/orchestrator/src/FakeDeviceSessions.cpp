#include "quarro/testing/FakeDeviceSessions.hpp"

#include <map>
#include <mutex>

#include <quarro/platform/foundation/PercentEncoding.hpp>

namespace quarro::testing {
namespace {

const Headers jsonType = {{"Content-Type", "application/json"}};

}  // namespace

struct FakeDeviceSessions::State {
  mutable std::mutex mutex;
  nlohmann::json list = nlohmann::json::array();
  std::map<std::string, std::pair<int, int>> refusals;  // method: status, times
  std::map<std::string, std::chrono::milliseconds> delays;

  std::chrono::milliseconds takeDelay(const std::string& method) {
    auto it = delays.find(method);
    if (it == delays.end()) return {};
    auto by = it->second;
    delays.erase(it);
    return by;
  }

  std::optional<Reply> refused(const std::string& method) {
    auto it = refusals.find(method);
    if (it == refusals.end() || it->second.second == 0) return std::nullopt;
    --it->second.second;
    return Reply{it->second.first, jsonType, R"({"error":"refused"})"};
  }
};

FakeDeviceSessions::FakeDeviceSessions(FakeOrchestrator& fake) : state_(std::make_shared<State>()) {
  auto state = state_;
  fake.route("GET", "/v1/sessions", [state](const RecordedRequest&) {
    std::lock_guard lock(state->mutex);
    if (auto r = state->refused("GET")) return *r;
    return Reply{200, jsonType, nlohmann::json{{"sessions", state->list}}.dump()};
  });
  fake.route("DELETE", "/v1/sessions/*", [state](const RecordedRequest& r) {
    std::lock_guard lock(state->mutex);
    if (auto refused = state->refused("DELETE")) return *refused;
    auto id =
        platform::foundation::percentDecodeLoosely(r.path.substr(std::string_view("/v1/sessions/").size()));
    auto& list = state->list;
    for (auto it = list.begin(); it != list.end();) it = it->value("id", "") == id ? list.erase(it) : it + 1;
    return Reply{.status = 204, .delay = state->takeDelay("DELETE")};
  });
  fake.route("POST", "/v1/sessions/signout-all", [state](const RecordedRequest&) {
    std::lock_guard lock(state->mutex);
    if (auto r = state->refused("POST")) return *r;
    state->list = nlohmann::json::array();
    return Reply{.status = 204, .delay = state->takeDelay("POST")};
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

void FakeDeviceSessions::refuse(std::string method, int status, int times) {
  std::lock_guard lock(state_->mutex);
  state_->refusals[std::move(method)] = {status, times};
}

}  // namespace quarro::testing

namespace quarro::testing {

void FakeDeviceSessions::delay(std::string method, std::chrono::milliseconds by) {
  std::lock_guard lock(state_->mutex);
  state_->delays[std::move(method)] = by;
}

}  // namespace quarro::testing
