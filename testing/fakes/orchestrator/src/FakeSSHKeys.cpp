/*
 * Serves an account's SSH keys over a JSON list that requests can read, extend and shrink, and
 * that tests can fill and inspect directly. Each route checks the token, takes the state's lock
 * and asks the method script for a refusal before it touches the list; a successful answer then
 * passes through the script for its wait or gate. The script has no lock of its own, so it is used
 * only under the state's mutex. The handlers share ownership of the state and keep working after
 * the fake object is destroyed.
 */
#include "quarro/testing/FakeSSHKeys.hpp"

#include <functional>
#include <mutex>
#include <sstream>

#include "quarro/platform/foundation/PercentEncoding.hpp"

#include "MethodScript.hpp"

namespace quarro::testing {
namespace {

const Headers jsonType = {{"Content-Type", "application/json"}};

Reply error(int status, const std::string& text) {
  return Reply{status, jsonType, nlohmann::json{{"error", text}}.dump()};
}

// "ssh-ed25519 AAAA... comment": the type and the key material.
std::pair<std::string, std::string> words(const std::string& key) {
  // Splits on whitespace and drops the comment. A missing word stays empty: "ssh-ed25519" alone
  // gives an empty material, which the caller must check for.
  std::istringstream in(key);
  std::string type, material;
  in >> type >> material;
  return {type, material};
}

}  // namespace

struct FakeSSHKeys::State {
  mutable std::mutex mutex;
  nlohmann::json list = nlohmann::json::array();
  std::string now = "2025-03-05T12:00:00Z";
  // Counts keys added by request and never goes down, so a deleted key's id is not reused.
  int added = 0;
  MethodScript script;
};

FakeSSHKeys::FakeSSHKeys(FakeOrchestrator& fake) : state_(std::make_shared<State>()) {
  auto state = state_;
  auto* region = &fake;
  fake.route("GET", "/v1/account/ssh-keys", [state, region](const RecordedRequest& r) {
    if (!region->acceptsToken(r)) return error(401, "unauthorized");
    std::lock_guard lock(state->mutex);
    // The refusal already carries the scripted wait and gate, so it is returned as it is.
    if (auto refused = state->script.refused("GET")) return *refused;
    return state->script.paced("GET", Reply{200, jsonType, nlohmann::json{{"keys", state->list}}.dump()});
  });
  fake.route("POST", "/v1/account/ssh-keys", [state, region](const RecordedRequest& r) {
    if (!region->acceptsToken(r)) return error(401, "unauthorized");
    std::lock_guard lock(state->mutex);
    if (auto refused = state->script.refused("POST")) return *refused;
    // Malformed JSON gives a discarded value, not an exception, and fails the object check below.
    // The 400 and 409 answers bypass the script, so a scripted wait or gate remains for a later
    // request.
    auto body = nlohmann::json::parse(r.body, nullptr, false);
    if (!body.is_object() || !body.contains("public_key") || !body["public_key"].is_string())
      return error(400, "public_key is required");
    auto [type, material] = words(body["public_key"].get<std::string>());
    if (type.empty() || material.empty()) return error(400, "That is not an SSH public key.");
    // Only the key material is compared, so the same key under another comment still counts as a
    // duplicate.
    for (const auto& key : state->list)
      if (key.value("material", "") == material) return error(409, "That key is already on your account.");
    auto id = "key-" + std::to_string(++state->added);
    std::ostringstream fingerprint;
    // A hash from the standard library, not a real digest: equal material gives equal text within
    // one run, but tests should not expect a particular value.
    fingerprint << "SHA256:" << std::hex << std::hash<std::string>{}(material);
    state->list.push_back({{"id", id},
                           {"label", body.value("label", "")},
                           {"fingerprint", fingerprint.str()},
                           {"key_type", type},
                           {"created_at", state->now},
                           {"material", material}});
    return state->script.paced(
        "POST", Reply{.status = 201, .headers = jsonType, .body = nlohmann::json{{"id", id}}.dump()});
  });
  fake.route("DELETE", "/v1/account/ssh-keys/*", [state, region](const RecordedRequest& r) {
    if (!region->acceptsToken(r)) return error(401, "unauthorized");
    std::lock_guard lock(state->mutex);
    if (auto refused = state->script.refused("DELETE")) return *refused;
    // What follows the prefix is the id, decoded because the client may have escaped it.
    auto id = platform::foundation::percentDecodeLoosely(
        r.path.substr(std::string_view("/v1/account/ssh-keys/").size()));
    auto& list = state->list;
    // An unknown id removes nothing and still gets 204.
    for (auto it = list.begin(); it != list.end();) it = it->value("id", "") == id ? list.erase(it) : it + 1;
    return state->script.paced("DELETE", Reply{.status = 204});
  });
}

FakeSSHKeys::~FakeSSHKeys() = default;

// Skips the checks of the POST route, so the entry should carry the fields a listing needs, and
// "material" if duplicates are to be noticed.
void FakeSSHKeys::add(nlohmann::json key) {
  std::lock_guard lock(state_->mutex);
  state_->list.push_back(std::move(key));
}

nlohmann::json FakeSSHKeys::keys() const {
  std::lock_guard lock(state_->mutex);
  return state_->list;
}

void FakeSSHKeys::setNow(std::string timestamp) {
  std::lock_guard lock(state_->mutex);
  state_->now = std::move(timestamp);
}

// Replaces the method's earlier refusal, if there is one; a count of 0 cancels it.
void FakeSSHKeys::refuse(std::string method, int status, int times, std::optional<std::string> body) {
  std::lock_guard lock(state_->mutex);
  Reply reply{status, jsonType, body.value_or(R"({"error":"refused"})")};
  state_->script.refuse(std::move(method), std::move(reply), times);
}

void FakeSSHKeys::delay(std::string method, std::chrono::milliseconds by) {
  std::lock_guard lock(state_->mutex);
  state_->script.delay(std::move(method), by);
}

// The reply and the test share the gate, and only the method's next scripted answer takes it.
std::shared_ptr<ReplyGate> FakeSSHKeys::hold(std::string method) {
  std::lock_guard lock(state_->mutex);
  return state_->script.hold(std::move(method));
}

}  // namespace quarro::testing
