/*
 * Serves a single text setting that one route reads and another replaces. Both handlers check the
 * token first, then lock the shared state, let the script refuse, and pass a successful reply
 * through its pacing. Tests read and write the same value directly, under the same lock, without
 * going through the script. The orchestrator must outlive any request, since the handlers hold a
 * plain pointer to it.
 */
#include "quarro/testing/FakeJobEmails.hpp"

#include <mutex>

#include <nlohmann/json.hpp>

#include "MethodScript.hpp"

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
  MethodScript script;
};

FakeJobEmails::FakeJobEmails(FakeOrchestrator& fake) : state_(std::make_shared<State>()) {
  auto state = state_;
  auto* region = &fake;
  fake.route("GET", "/v1/account/job-emails", [state, region](const RecordedRequest& r) {
    if (!region->acceptsToken(r)) return error(401, "unauthorized");
    std::lock_guard lock(state->mutex);
    // The token check comes earlier, so a request answered with 401 does not use up a scripted
    // refusal.
    if (auto refused = state->script.refused("GET")) return *refused;
    return state->script.paced("GET",
                               Reply{200, jsonType, nlohmann::json{{"setting", state->setting}}.dump()});
  });
  fake.route("PUT", "/v1/account/job-emails", [state, region](const RecordedRequest& r) {
    if (!region->acceptsToken(r)) return error(401, "unauthorized");
    std::lock_guard lock(state->mutex);
    // Refusing before the body is parsed leaves the setting unchanged and gives the scripted
    // status even for a malformed body.
    if (auto refused = state->script.refused("PUT")) return *refused;
    auto body = nlohmann::json::parse(r.body, nullptr, false);
    // The order matters: malformed JSON parses to a discarded value, which is not an object, and
    // only an object with the key may be indexed. So {"setting": 3} gives 400, while any string
    // passes, even an empty one.
    if (!body.is_object() || !body.contains("setting") || !body["setting"].is_string())
      return error(400, "setting is required");
    state->setting = body["setting"].get<std::string>();
    // The new value is stored before the reply is paced.
    return state->script.paced("PUT", Reply{.status = 204});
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
  state_->script.refuse(std::move(method), Reply{status, jsonType, R"({"error":"refused"})"}, times);
}

void FakeJobEmails::delay(std::string method, std::chrono::milliseconds by) {
  std::lock_guard lock(state_->mutex);
  state_->script.delay(std::move(method), by);
}

std::shared_ptr<ReplyGate> FakeJobEmails::hold(std::string method) {
  std::lock_guard lock(state_->mutex);
  return state_->script.hold(std::move(method));
}

}  // namespace quarro::testing
