// One holder per session path; a claim by the holder or on a free path takes it, another device gets 409.
#include "quarro/testing/FakeStreamSessions.hpp"

#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

namespace quarro::testing {

namespace {
const Headers jsonType = {{"Content-Type", "application/json"}};

// Looks in the JSON body first and falls back to the query when the body is empty, malformed or
// lacks a string device_id. With neither, the device is the empty string.
std::string deviceOf(const RecordedRequest& r) {
  if (!r.body.empty()) {
    auto body = nlohmann::json::parse(r.body, nullptr, false);
    if (body.is_object() && body.contains("device_id") && body["device_id"].is_string())
      return body["device_id"].get<std::string>();
  }
  const auto at = r.query.find("device_id=");
  // 10 is the length of "device_id=". Everything after it is taken undecoded, so it has to be the
  // last parameter.
  return at == std::string::npos ? "" : r.query.substr(at + 10);
}

std::string withoutSuffix(const std::string& path, const std::string& suffix) {
  return path.ends_with(suffix) ? path.substr(0, path.size() - suffix.size()) : path;
}
}  // namespace

struct FakeStreamSessions::State {
  mutable std::mutex mutex;
  // Session path to device id, keyed by the path exactly as requested; a path with no entry is
  // free.
  std::map<std::string, std::string> holders;
  std::optional<std::string> profile;
  // Zero means that requests are handled normally; any other value is the status to refuse with.
  int claimStatus = 0;
  int pairStatus = 0;
  std::function<void(const std::string&, const std::string&)> relay;
  std::vector<std::string> events;
  std::function<void(const std::string&)> observer;

  // Called with the mutex held.
  void note(std::string event) {
    // The observer runs before the event is stored and under the lock, so it must not call back
    // into this fake, whose methods take the same mutex.
    if (observer) observer(event);
    events.push_back(std::move(event));
  }

  Reply claim(const RecordedRequest& r) {
    std::lock_guard lock(mutex);
    const std::string device = deviceOf(r);
    // Noted before any decision, so refused claims show up in the events too.
    note("claim " + r.path + " " + device);
    if (claimStatus != 0) return Reply{claimStatus, jsonType, R"({"error":"refused"})"};
    auto held = holders.find(r.path);
    // Only a different device is turned away; the holder may claim again and simply keeps the
    // path.
    if (held != holders.end() && held->second != device) {
      nlohmann::json body = {
          {"error", "session held"},
          {"active_session", {{"device_id", held->second}, {"started_at", "2026-12-18T00:00:00Z"}}}};
      return Reply{409, jsonType, body.dump()};
    }
    holders[r.path] = device;
    // The profile is spliced in as raw JSON: {"fps":60} gives {"stream_profile":{"fps":60}}. Text
    // that is not valid JSON would break the reply.
    std::string body = profile ? R"({"stream_profile":)" + *profile + "}" : "{}";
    return Reply{200, jsonType, body};
  }

  Reply heartbeat(const RecordedRequest& r) {
    std::lock_guard lock(mutex);
    // The suffix is cut so that the key equals the path used by the claim.
    const std::string path = withoutSuffix(r.path, "/heartbeat");
    const std::string device = deviceOf(r);
    note("heartbeat " + path + " " + device);
    auto held = holders.find(path);
    // A heartbeat does not take a free path; without an earlier claim it gets 409 as well.
    if (held == holders.end() || held->second != device)
      return Reply{409, jsonType, R"({"error":"session held"})"};
    return Reply{200, jsonType, "{}"};
  }

  Reply release(const RecordedRequest& r) {
    std::lock_guard lock(mutex);
    const std::string device = deviceOf(r);
    note("release " + r.path + " " + device);
    auto held = holders.find(r.path);
    // Another device's release leaves the holder in place, yet the answer is 204 either way.
    if (held != holders.end() && held->second == device) holders.erase(held);
    return Reply{204, {}, ""};
  }

  Reply pair(const RecordedRequest& r) {
    std::function<void(const std::string&, const std::string&)> handler;
    int status;
    // Leaves the middle of the path, undecoded: /v1/workstations/w1/pair gives w1.
    const std::string id = withoutSuffix(r.path, "/pair").substr(std::string("/v1/workstations/").size());
    {
      std::lock_guard lock(mutex);
      note("pair " + id + " " + r.body);
      // Copied under the lock and called after it is released, so the relay may call this fake's
      // methods without deadlocking.
      handler = relay;
      status = pairStatus;
    }
    if (status != 0) return Reply{status, jsonType, R"({"error":"refused"})"};
    if (handler) handler(id, r.body);
    return Reply{200, jsonType, "{}"};
  }
};

FakeStreamSessions::FakeStreamSessions(FakeOrchestrator& orchestrator) : state_(std::make_shared<State>()) {
  // Both path shapes share the same handlers and state. Each handler owns a share of the state, so
  // it outlives this object while the routes exist.
  for (const std::string base : {"/v1/workstations/*/session", "/v1/workspaces/*/machines/*/session"}) {
    orchestrator.route("POST", base, [s = state_](const RecordedRequest& r) { return s->claim(r); });
    orchestrator.route("DELETE", base, [s = state_](const RecordedRequest& r) { return s->release(r); });
    orchestrator.route("POST", base + "/heartbeat",
                       [s = state_](const RecordedRequest& r) { return s->heartbeat(r); });
  }
  orchestrator.route("POST", "/v1/workstations/*/pair",
                     [s = state_](const RecordedRequest& r) { return s->pair(r); });
}

void FakeStreamSessions::setStreamProfile(std::optional<std::string> json) {
  std::lock_guard lock(state_->mutex);
  state_->profile = std::move(json);
}

// Overrides any current holder and records no event. The path must be spelled as the app will
// request it.
void FakeStreamSessions::holdBy(const std::string& sessionPath, const std::string& deviceId) {
  std::lock_guard lock(state_->mutex);
  state_->holders[sessionPath] = deviceId;
}

std::optional<std::string> FakeStreamSessions::holder(const std::string& sessionPath) const {
  std::lock_guard lock(state_->mutex);
  auto held = state_->holders.find(sessionPath);
  if (held == state_->holders.end()) return std::nullopt;
  return held->second;
}

void FakeStreamSessions::failClaims(int status) {
  std::lock_guard lock(state_->mutex);
  state_->claimStatus = status;
}

// While this is set, pair requests are still noted but do not reach the relay.
void FakeStreamSessions::failPairs(int status) {
  std::lock_guard lock(state_->mutex);
  state_->pairStatus = status;
}

// An empty function turns relaying off; pairing still answers 200.
void FakeStreamSessions::onPair(std::function<void(const std::string&, const std::string&)> relay) {
  std::lock_guard lock(state_->mutex);
  state_->relay = std::move(relay);
}

void FakeStreamSessions::onEvent(std::function<void(const std::string&)> observer) {
  std::lock_guard lock(state_->mutex);
  state_->observer = std::move(observer);
}

std::vector<std::string> FakeStreamSessions::events() const {
  std::lock_guard lock(state_->mutex);
  return state_->events;
}

}  // namespace quarro::testing
