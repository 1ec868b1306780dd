/*
 * Serves a workspace list, workspace deletes and an account delete from JSON held in memory. The
 * constructor's route handlers and the public methods share one State, and each takes its mutex,
 * so a test can seed or read while requests arrive. A handler looks for a scripted refusal before
 * it touches the state, so a refused delete changes nothing.
 */
#include "quarro/testing/FakeAccount.hpp"

#include <map>
#include <mutex>
#include <utility>

namespace quarro::testing {
namespace {

const Headers jsonType = {{"Content-Type", "application/json"}};

}  // namespace

struct FakeAccount::State {
  mutable std::mutex mutex;
  nlohmann::json list = nlohmann::json::array();
  bool deleted = false;
  std::map<std::pair<std::string, std::string>, std::pair<int, int>> refusals;  // status, times

  // The caller must hold the mutex. The key is the exact method and path, not a pattern, so one
  // workspace's delete can be refused while the others succeed. A negative count never reaches
  // zero and keeps refusing.
  std::optional<Reply> refused(const RecordedRequest& r) {
    auto it = refusals.find({r.method, r.path});
    if (it == refusals.end() || it->second.second == 0) return std::nullopt;
    --it->second.second;
    return Reply{it->second.first, jsonType, R"({"error":"refused"})"};
  }
};

FakeAccount::FakeAccount(FakeOrchestrator& fake) : state_(std::make_shared<State>()) {
  auto state = state_;
  fake.route("GET", "/v1/workstations", [state](const RecordedRequest& r) {
    std::lock_guard lock(state->mutex);
    if (auto refused = state->refused(r)) return *refused;
    return Reply{200, jsonType,
                 nlohmann::json{{"workstations", state->list}, {"can_provision", true}}.dump()};
  });
  fake.route("DELETE", "/v1/workstations/*", [state](const RecordedRequest& r) {
    std::lock_guard lock(state->mutex);
    if (auto refused = state->refused(r)) return *refused;
    auto id = r.path.substr(std::string_view("/v1/workstations/").size());
    // Only the first entry with this id goes; duplicates stay for later deletes.
    for (auto it = state->list.begin(); it != state->list.end(); ++it) {
      if (it->value("id", "") != id) continue;
      state->list.erase(it);
      return Reply{202, jsonType, "{}"};
    }
    return Reply{404, jsonType, R"({"error":"workspace not found"})"};
  });
  fake.route("DELETE", "/v1/account", [state](const RecordedRequest& r) {
    std::lock_guard lock(state->mutex);
    if (auto refused = state->refused(r)) return *refused;
    // Sets the flag alone; the workspace list stays as it was.
    state->deleted = true;
    return Reply{204, {}, ""};
  });
}

FakeAccount::~FakeAccount() = default;

void FakeAccount::addWorkstation(nlohmann::json workstation) {
  std::lock_guard lock(state_->mutex);
  state_->list.push_back(std::move(workstation));
}

nlohmann::json FakeAccount::workstations() const {
  std::lock_guard lock(state_->mutex);
  return state_->list;
}

bool FakeAccount::accountDeleted() const {
  std::lock_guard lock(state_->mutex);
  return state_->deleted;
}

void FakeAccount::refuse(std::string method, std::string path, int status, int times) {
  std::lock_guard lock(state_->mutex);
  // A second call for the same method and path replaces the first, and a count of 0 switches the
  // refusal off.
  state_->refusals[{std::move(method), std::move(path)}] = {status, times};
}

}  // namespace quarro::testing
