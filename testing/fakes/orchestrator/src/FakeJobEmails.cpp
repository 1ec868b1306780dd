#include "quarro/testing/FakeJobEmails.hpp"

#include <map>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

namespace quarro::testing {
namespace {

const Headers jsonType = {{"Content-Type", "application/json"}};

Reply error(int status, const std::string& text) {
  return Reply{status, jsonType, nlohmann::json{{"error", text}}.dump()};
}

}  // namespace

struct FakeJobEmails::State {
  mutable std::mutex mutex;
  std::string setting = "long";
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
    auto reply = error(it->second.first, "refused");
    reply.delay = takeDelay(method);
    return reply;
  }
};

FakeJobEmails::FakeJobEmails(FakeOrchestrator& fake) : state_(std::make_shared<State>()) {
  auto state = state_;
  auto* region = &fake;
  fake.route("GET", "/v1/account/job-emails", [state, region](const RecordedRequest& r) {
    if (!region->acceptsToken(r)) return error(401, "unauthorized");
    std::lock_guard lock(state->mutex);
    if (auto refused = state->refused("GET")) return *refused;
    return Reply{200, jsonType, nlohmann::json{{"setting", state->setting}}.dump(), state->takeDelay("GET")};
  });
  fake.route("PUT", "/v1/account/job-emails", [state, region](const RecordedRequest& r) {
    if (!region->acceptsToken(r)) return error(401, "unauthorized");
    std::lock_guard lock(state->mutex);
    if (auto refused = state->refused("PUT")) return *refused;
    auto body = nlohmann::json::parse(r.body, nullptr, false);
    if (!body.is_object() || !body.contains("setting") || !body["setting"].is_string())
      return error(400, "setting is required");
    state->setting = body["setting"].get<std::string>();
    return Reply{.status = 204, .delay = state->takeDelay("PUT")};
  });
}

FakeJobEmails::~FakeJobEmails() = default;

void FakeJobEmails::set(std::string setting) {
  std::lock_guard lock(state_->mutex);
  state_->setting = std::move(setting);
}

std::string FakeJobEmails::setting() const {
  std::lock_guard lock(state_->mutex);
  return state_->setting;
}

void FakeJobEmails::refuse(std::string method, int status, int times) {
  std::lock_guard lock(state_->mutex);
  state_->refusals[std::move(method)] = {status, times};
}

void FakeJobEmails::delay(std::string method, std::chrono::milliseconds by) {
  std::lock_guard lock(state_->mutex);
  state_->delays[std::move(method)] = by;
}

}  // namespace quarro::testing
