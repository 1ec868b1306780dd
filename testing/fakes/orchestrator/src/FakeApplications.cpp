// Application and environment state per workspace, answered as the orchestrator answers it.
#include "quarro/testing/FakeApplications.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include "quarro/platform/foundation/PercentEncoding.hpp"

namespace quarro::testing {

namespace {

using json = nlohmann::json;
const Headers jsonType = {{"Content-Type", "application/json"}};

Reply reply(int status, const json& body) {
  return Reply{status, jsonType, body.dump()};
}

// Splits a path at its slashes, starting after the leading one: "/v1/workspaces/a" gives "v1",
// "workspaces", "a". A trailing slash adds an empty last segment, so such a path has one segment
// more and fails the length checks that the plain one passes.
std::vector<std::string> segments(const std::string& path) {
  std::vector<std::string> out;
  std::size_t at = 1;
  while (at <= path.size()) {
    auto next = path.find('/', at);
    if (next == std::string::npos) next = path.size();
    out.push_back(path.substr(at, next - at));
    at = next + 1;
  }
  return out;
}

bool matches(const std::string& pattern, const std::string& path) {
  auto p = segments(pattern), s = segments(path);
  if (p.size() != s.size()) return false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] != "*" && p[i] != s[i]) return false;
  }
  return true;
}

}  // namespace

struct FakeApplications::State {
  // One scripted rule, used for both lists: a refusal reads the status and body, a delay reads
  // only the wait. Positive times count down, 0 is spent and negative never runs out.
  struct Script {
    std::string method, pattern;
    int status = 0;
    std::string body;
    std::chrono::milliseconds delay{0};
    int times = -1;
  };
  mutable std::mutex mutex;
  json catalog = json::object();
  std::map<std::string, json> apps;
  std::map<std::string, bool> unsupported;
  std::map<std::string, json> environments;
  // Keyed by operation id alone, across workspaces. The queue inside a workspace's "operations"
  // holds separate copies, so a change to one must be made to the other as well.
  std::map<std::string, json> operations;  // id → operation
  std::vector<json> starts;
  std::map<std::string, json> machines;
  std::vector<json> attaches;
  std::vector<Script> refusals, delays;
  int nextOperation = 1;
  int nextMachine = 0;

  // The earliest added rule that still has uses left wins, and the use is taken off here. With 409
  // once and then 500 twice scripted for a route, four requests get 409, 500, 500 and the normal
  // answer. A rule with negative times hides later ones for the same requests.
  static std::optional<Script> take(std::vector<Script>& list, const RecordedRequest& r) {
    for (auto& s : list) {
      if (s.times == 0 || s.method != r.method || !matches(s.pattern, r.path)) continue;
      if (s.times > 0) --s.times;
      return s;
    }
    return std::nullopt;
  }

  // Creates the workspace's entry on first use, so an unknown workspace reads as an empty object
  // and not as an error. The reference points into the map and is for use under the lock only.
  json& appsOf(const std::string& ws) {
    auto [it, fresh] = apps.try_emplace(ws, json::object());
    return it->second;
  }
  json& envOf(const std::string& ws) {
    auto [it, fresh] = environments.try_emplace(ws, json{{"versions", json::array()}, {"retention", 5}});
    return it->second;
  }

  // Picks the answer from the path again, since one handler serves all the routes. A new route
  // therefore needs both a registration in the constructor and a branch here or in the helpers, or
  // it ends in a 404. Called with the mutex held.
  Reply answer(const RecordedRequest& r) {
    auto seg = segments(r.path);
    if (r.method == "GET" && r.path == "/v1/catalog/apps") return reply(200, catalog);
    if (seg.size() < 4 || seg[0] != "v1" || seg[1] != "workspaces")
      return reply(404, {{"error", "not found"}});
    // Decoding comes after the split, so an encoded slash in the id cannot shift the segments, and
    // the map key is the plain id that the test passes.
    const std::string ws = platform::foundation::percentDecodeLoosely(seg[2]);
    if (seg[3] == "applications") return applicationsRoute(r, ws, seg);
    if (seg[3] == "environment") return environmentRoute(r, ws, seg);
    if (seg[3] == "machines" && seg.size() == 4) return machinesRoute(r, ws);
    return reply(404, {{"error", "not found"}});
  }

  Reply applicationsRoute(const RecordedRequest& r, const std::string& ws,
                          const std::vector<std::string>& seg) {
    if (seg.size() == 4 && r.method == "GET") {
      // Only this read answers 501; the setup and operation routes of the same workspace keep
      // working.
      if (unsupported[ws]) return reply(501, {{"error", "not implemented"}});
      return reply(200, appsOf(ws));
    }
    if (seg.size() == 5 && seg[4] == "probe" && r.method == "POST") return reply(200, json::object());
    if (seg.size() == 5 && seg[4] == "setup" && r.method == "PUT") {
      // Parsing without exceptions gives a discarded value for bad JSON, which is not an object,
      // so the setting falls back to false.
      auto body = json::parse(r.body, nullptr, false);
      bool hidden = body.is_object() && body.value("hidden", false);
      appsOf(ws)["setup"]["hidden"] = hidden;
      return reply(200, {{"hidden", hidden}});
    }
    if (seg.size() == 5 && seg[4] == "operations" && r.method == "POST") {
      auto body = json::parse(r.body, nullptr, false);
      // Kept as the client sent it, for started() to return.
      starts.push_back(body);
      // Ids run across all workspaces, starting at "op-1". The plan repeats the requested apps,
      // with no dependencies added.
      json op{{"id", "op-" + std::to_string(nextOperation++)},
              {"verb", body.value("verb", "")},
              {"status", "queued"},
              {"apps", body.value("apps", json::array())},
              {"plan", body.value("apps", json::array())},
              {"download_bytes", 1'500'000'000}};
      operations[op["id"]] = op;
      json& queue = appsOf(ws)["operations"];
      // The member is null when the workspace has had no queue yet.
      if (!queue.is_array()) queue = json::array();
      queue.push_back(op);
      return reply(200, op);
    }
    if (seg.size() == 6 && seg[4] == "operations") {
      const std::string id = platform::foundation::percentDecodeLoosely(seg[5]);
      auto it = operations.find(id);
      if (it == operations.end()) return reply(404, {{"error", "no such operation"}});
      if (r.method == "GET") return reply(200, it->second);
      if (r.method == "DELETE") {
        // Cancelling takes the operation out of the queue only. Its entry in the id map stays, so
        // a later GET of the id still finds it.
        json& queue = appsOf(ws)["operations"];
        if (queue.is_array()) {
          json kept = json::array();
          for (auto& op : queue) {
            if (op.value("id", "") != id) kept.push_back(op);
          }
          queue = kept;
        }
        return Reply{204, {}, ""};
      }
    }
    return reply(404, {{"error", "not found"}});
  }

  // A workspace that was not seeded starts with no machines and a limit of 2. The limit is only
  // reported: attaching a third machine still succeeds.
  json& machinesOf(const std::string& ws) {
    auto [it, fresh] = machines.try_emplace(ws, json{{"machines", json::array()}, {"limit", 2}});
    return it->second;
  }

  Reply machinesRoute(const RecordedRequest& r, const std::string& ws) {
    json& list = machinesOf(ws);
    if (r.method == "GET") return reply(200, list);
    // Anything but a GET is taken as an attach, which holds because only GET and POST are
    // registered for this path.
    auto body = json::parse(r.body, nullptr, false);
    attaches.push_back(body);
    json machine{{"id", "machine-" + std::to_string(++nextMachine)},
                 {"name", body.value("name", "")},
                 {"size_id", body.value("size_id", "")},
                 {"status", "provisioning"}};
    // Copied only when the request names a version, so a test can tell an absent version from a
    // given one.
    if (body.contains("env_version")) machine["env_version"] = body["env_version"];
    json view{{"machine", machine}};
    // The new machine stays "provisioning" until the test replaces the list with setMachines.
    list["machines"].push_back(view);
    return reply(200, view);
  }

  Reply environmentRoute(const RecordedRequest& r, const std::string& ws,
                         const std::vector<std::string>& seg) {
    json& env = envOf(ws);
    if (seg.size() == 4 && r.method == "GET") return reply(200, env);
    if (seg.size() == 4 && r.method == "POST") {
      std::int64_t next = 1;
      // One above the highest number present, whatever the order: versions 3 and 7 give 8, and an
      // empty list gives 1. If 7 is dropped first, the next save gets 4.
      for (auto& v : env["versions"]) next = std::max(next, v.value("version", std::int64_t{0}) + 1);
      // The description comes only when the client had one; a save without a body has none.
      auto body = json::parse(r.body, nullptr, false);
      std::string description;
      if (body.is_object() && body.contains("description") && body["description"].is_string())
        description = body["description"].get<std::string>();
      // A saved version begins incomplete, and completeVersion is what finishes it. Size and
      // creation time are the same fixed values for each save.
      env["versions"].push_back({{"version", next},
                                 {"snapshot_id", "snap-" + std::to_string(next)},
                                 {"size_gb", 40},
                                 {"created_at", "2026-12-18T04:00:00Z"},
                                 {"completed", false},
                                 {"description", description},
                                 {"used_gb", 12}});
      return reply(200, {{"version", next}});
    }
    if (seg.size() == 5 && r.method == "PATCH") {
      auto body = json::parse(r.body, nullptr, false);
      for (auto& v : env["versions"]) {
        // The number is compared as text, so "07" does not match version 7. An unknown version or
        // a body that is not an object changes nothing and still gets 204.
        if (std::to_string(v.value("version", std::int64_t{0})) == seg[4] && body.is_object())
          v["description"] = body.value("description", "");
      }
      return Reply{204, {}, ""};
    }
    return reply(404, {{"error", "not found"}});
  }
};

FakeApplications::FakeApplications(FakeOrchestrator& orchestrator) : state_(std::make_shared<State>()) {
  // The token check comes first, so a 401 uses up no scripted delay or refusal. The handler shares
  // ownership of the state but only refers to the orchestrator, which must be alive while its
  // routes run.
  auto handler = [state = state_, &orchestrator](const RecordedRequest& r) {
    if (!orchestrator.acceptsToken(r)) return reply(401, {{"error", "unauthorized"}});
    std::lock_guard lock(state->mutex);
    // Delays and refusals are taken independently, so one request can use up both and get a late
    // refusal.
    auto wait = State::take(state->delays, r);
    Reply out;
    if (auto refused = State::take(state->refusals, r))
      out = Reply{refused->status, jsonType, refused->body};
    else
      out = state->answer(r);
    // The wait goes into the reply and is not slept here, where it would hold the lock and block
    // other requests and the test. The state has already changed by the time the wait begins.
    if (wait) out.delay = wait->delay;
    return out;
  };
  orchestrator.route("GET", "/v1/catalog/apps", handler);
  orchestrator.route("GET", "/v1/workspaces/*/applications", handler);
  orchestrator.route("POST", "/v1/workspaces/*/applications/probe", handler);
  orchestrator.route("PUT", "/v1/workspaces/*/applications/setup", handler);
  orchestrator.route("POST", "/v1/workspaces/*/applications/operations", handler);
  orchestrator.route("GET", "/v1/workspaces/*/applications/operations/*", handler);
  orchestrator.route("DELETE", "/v1/workspaces/*/applications/operations/*", handler);
  orchestrator.route("GET", "/v1/workspaces/*/environment", handler);
  orchestrator.route("POST", "/v1/workspaces/*/environment", handler);
  orchestrator.route("PATCH", "/v1/workspaces/*/environment/*", handler);
  orchestrator.route("GET", "/v1/workspaces/*/machines", handler);
  orchestrator.route("POST", "/v1/workspaces/*/machines", handler);
}

void FakeApplications::setCatalog(nlohmann::json catalog) {
  std::lock_guard lock(state_->mutex);
  state_->catalog = std::move(catalog);
}
void FakeApplications::setApplications(const std::string& workspace, nlohmann::json applications) {
  std::lock_guard lock(state_->mutex);
  state_->apps[workspace] = std::move(applications);
  // Seeding applications also ends an earlier setUnsupported for this workspace.
  state_->unsupported[workspace] = false;
}
nlohmann::json FakeApplications::applications(const std::string& workspace) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->apps.find(workspace);
  return it == state_->apps.end() ? json::object() : it->second;
}
void FakeApplications::setUnsupported(const std::string& workspace) {
  std::lock_guard lock(state_->mutex);
  state_->unsupported[workspace] = true;
}
void FakeApplications::finishQueue(const std::string& workspace, const std::string& status) {
  std::lock_guard lock(state_->mutex);
  json& apps = state_->appsOf(workspace);
  if (apps.contains("operations") && apps["operations"].is_array() && !apps["operations"].empty()) {
    // A copy, because the queue is emptied below. With op-1 and op-2 queued, op-2 gets the status
    // and becomes "last_operation", while op-1 leaves the queue with its stored status unchanged.
    // An empty queue leaves "last_operation" alone.
    json last = apps["operations"].back();
    last["status"] = status;
    apps["last_operation"] = last;
    state_->operations[last["id"]] = last;
  }
  apps["operations"] = json::array();
  apps.erase("operation");
}
void FakeApplications::addOperation(const std::string& workspace, nlohmann::json operation) {
  std::lock_guard lock(state_->mutex);
  (void)workspace;
  // The id must be read before the move below empties the object. The operation can then be
  // fetched by id under any workspace, but it joins no queue.
  const std::string id = operation.value("id", "");
  state_->operations[id] = std::move(operation);
}
void FakeApplications::setEnvironment(const std::string& workspace, nlohmann::json environment) {
  std::lock_guard lock(state_->mutex);
  state_->environments[workspace] = std::move(environment);
}
nlohmann::json FakeApplications::environment(const std::string& workspace) const {
  std::lock_guard lock(state_->mutex);
  // Goes through envOf, so a workspace that was never seeded gives the default environment, as its
  // GET route would.
  return state_->envOf(workspace);
}
void FakeApplications::completeVersion(const std::string& workspace, std::int64_t version) {
  std::lock_guard lock(state_->mutex);
  for (auto& v : state_->envOf(workspace)["versions"]) {
    if (v.value("version", std::int64_t{0}) == version) v["completed"] = true;
  }
}
void FakeApplications::dropVersion(const std::string& workspace, std::int64_t version) {
  std::lock_guard lock(state_->mutex);
  // Builds a new array instead of erasing inside the loop, which would invalidate the iteration.
  json kept = json::array();
  for (auto& v : state_->envOf(workspace)["versions"]) {
    if (v.value("version", std::int64_t{0}) != version) kept.push_back(v);
  }
  state_->envOf(workspace)["versions"] = kept;
}
void FakeApplications::refuse(std::string method, std::string pattern, int status, std::string body,
                              int times) {
  std::lock_guard lock(state_->mutex);
  // Adds to the list rather than replacing, so repeated calls script a sequence of answers.
  state_->refusals.push_back({std::move(method), std::move(pattern), status, std::move(body), {}, times});
}
void FakeApplications::delay(std::string method, std::string pattern, std::chrono::milliseconds by,
                             int times) {
  std::lock_guard lock(state_->mutex);
  state_->delays.push_back({std::move(method), std::move(pattern), 0, {}, by, times});
}
void FakeApplications::setMachines(const std::string& workspace, nlohmann::json machines) {
  std::lock_guard lock(state_->mutex);
  state_->machines[workspace] = std::move(machines);
}
std::vector<nlohmann::json> FakeApplications::attached() const {
  std::lock_guard lock(state_->mutex);
  return state_->attaches;
}
std::vector<nlohmann::json> FakeApplications::started() const {
  std::lock_guard lock(state_->mutex);
  return state_->starts;
}

}  // namespace quarro::testing
