// Per-workspace machine, job and environment state; actions change it the way the service does, at once.
#include "quarro/testing/FakeMachines.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "quarro/platform/foundation/PercentEncoding.hpp"

namespace quarro::testing {

namespace {

using Json = nlohmann::json;
const Headers jsonType = {{"Content-Type", "application/json"}};

// The path's segments after "/v1/workspaces/", decoded.
std::vector<std::string> segments(const std::string& path) {
  // "/v1/workspaces/ws-1/machines/gpu/pause" gives ws-1, machines, gpu, pause, so handlers find
  // the workspace at 0 and the machine name or job id at 2. The path must start with the prefix,
  // which the route patterns ensure.
  std::vector<std::string> out;
  std::string_view rest(path);
  rest.remove_prefix(std::string_view("/v1/workspaces/").size());
  while (!rest.empty()) {
    auto slash = rest.find('/');
    // Splitting comes before decoding, so an encoded slash stays within its segment. Without a
    // further slash, the count is npos and takes the rest.
    out.push_back(platform::foundation::percentDecodeLoosely(rest.substr(0, slash)));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return out;
}

// Created with these defaults the first time a workspace id is used, so a test need not register a
// workspace before calling its routes.
struct Workspace {
  // Each entry wraps its fields in a "machine" object, as in {"machine": {"name": "gpu", "status":
  // "running"}}. Lookups by name rely on that shape.
  std::vector<Json> machines;
  // Reported by the machines read; attaching does not check it.
  int limit = 0;
  int currentEnv = 0;
  std::vector<Json> jobs;
  Json environment = Json{{"versions", Json::array()}, {"retention", 5}};
};

struct Scripted {
  int status = 0;
  std::string body;
  // Above zero it counts the refusals left, zero means none, and a negative number refuses without
  // end.
  int times = 0;
};

}  // namespace

// Shared by FakeMachines and its route handlers. Refusals and delays are keyed by action:
// machines, jobs, environment, pause, resume, delete, attach, submit or cancel. The helper
// machine() expects the caller to hold the mutex, while answer() and runHook() take it themselves.
struct FakeMachines::State {
  mutable std::mutex mutex;
  std::map<std::string, Workspace> workspaces;
  // Ids listed here get 404 on every route, although their data stays in the workspaces map.
  std::set<std::string> removed;
  std::map<std::string, Scripted> refusals;
  std::map<std::string, std::chrono::milliseconds> delays;
  std::vector<std::string> events;
  int nextJob = 1;
  int nextMachine = 1;
  FakeOrchestrator* fake = nullptr;
  std::function<void(const std::string&)> onRead, onJobsRead;

  // Runs the hook outside the lock, so it may call back into the fake.
  void runHook(std::function<void(const std::string&)> State::*which, const RecordedRequest& r) {
    std::function<void(const std::string&)> hook;
    {
      std::lock_guard lock(mutex);
      hook = this->*which;
    }
    // This comes before the token, removal and refusal checks in answer(), so the hook also runs
    // for requests that end in 401 or 404.
    if (hook) hook(segments(r.path)[0]);
  }

  // The first machine with the name wins, and null means there is none. The pointer leads into the
  // vector, so it holds only under the lock and until machines are added or erased.
  Json* machine(Workspace& w, const std::string& name) {
    for (auto& m : w.machines)
      if (m["machine"].value("name", "") == name) return &m;
    return nullptr;
  }

  // Called with the mutex held: a scripted answer for the action, if one is due.
  std::optional<Reply> scripted(const std::string& action) {
    auto found = refusals.find(action);
    if (found == refusals.end() || found->second.times == 0) return std::nullopt;
    // With a count of 2 the first two calls are refused and the third passes; a negative count is
    // not lowered and so does not run out.
    if (found->second.times > 0) --found->second.times;
    return Reply{found->second.status, jsonType, found->second.body};
  }

  // The common path of all routes: token, removed workspace, scripted refusal, route body, then
  // delay. The body runs under the lock and must not call the public methods, which lock again.
  Reply answer(const std::string& action, const RecordedRequest& r,
               const std::function<Reply(Workspace&, const std::vector<std::string>&)>& body) {
    if (!fake->acceptsToken(r)) return Reply{401, jsonType, R"({"error":"unauthorized"})"};
    std::lock_guard lock(mutex);
    auto parts = segments(r.path);
    // Checked ahead of the refusal, so a request to a removed workspace does not use one up. It
    // also returns before any delay is set.
    if (removed.contains(parts[0])) return Reply{404, {}, ""};
    Reply reply;
    if (auto refused = scripted(action)) {
      // A refused action skips its body, so it changes no state and leaves no event.
      reply = *refused;
    } else {
      reply = body(workspaces[parts[0]], parts);
    }
    auto wait = delays.find(action);
    // Applies to refusals as well as normal replies, and to each later call of the action until it
    // is overwritten. The wait is only noted in the reply, so the handler does not sleep with the
    // lock held.
    if (wait != delays.end()) reply.delay = wait->second;
    return reply;
  }

  // Static, with the shared pointer passed in, so that each handler can hold a share of the state.
  // The orchestrator pointer must be set before a request can reach answer().
  static void install(const std::shared_ptr<State>& self, FakeOrchestrator& f) {
    self->fake = &f;
    auto route = [&f](std::string method, std::string pattern, Handler h) {
      f.route(std::move(method), std::move(pattern), std::move(h));
    };
    route("GET", "/v1/workspaces/*/machines", [self](const RecordedRequest& r) {
      // The hook runs before the list is built, so what it changes in the fake is already visible
      // in this reply.
      self->runHook(&State::onRead, r);
      return self->answer("machines", r, [self](Workspace& w, const std::vector<std::string>& p) {
        // Reading machines is logged; reading jobs or the environment is not.
        self->events.push_back("read " + p[0]);
        Json list = {{"machines", w.machines}, {"limit", w.limit}, {"current_env", w.currentEnv}};
        return Reply{200, jsonType, list.dump()};
      });
    });
    route("GET", "/v1/workspaces/*/jobs", [self](const RecordedRequest& r) {
      self->runHook(&State::onJobsRead, r);
      return self->answer("jobs", r, [](Workspace& w, const std::vector<std::string>&) {
        return Reply{200, jsonType, Json{{"jobs", w.jobs}}.dump()};
      });
    });
    route("GET", "/v1/workspaces/*/environment", [self](const RecordedRequest& r) {
      return self->answer("environment", r, [](Workspace& w, const std::vector<std::string>&) {
        return Reply{200, jsonType, w.environment.dump()};
      });
    });
    // Builds the handler for both pause and resume. The action names the script entry and starts
    // the event, as in "pause ws-1 gpu", and the status is what the machine ends up with, whatever
    // it was before.
    auto lifecycle = [self](const std::string& action, const std::string& status) {
      return [self, action, status](const RecordedRequest& r) {
        return self->answer(action, r,
                            [self, action, status](Workspace& w, const std::vector<std::string>& p) {
                              // Logged before the lookup, so an action on an unknown machine
                              // leaves an event as well as a 404.
                              self->events.push_back(action + " " + p[0] + " " + p[2]);
                              Json* m = self->machine(w, p[2]);
                              if (!m) return Reply{404, jsonType, R"({"error":"no such machine"})"};
                              (*m)["machine"]["status"] = status;
                              return Reply{200, jsonType, m->dump()};
                            });
      };
    };
    route("POST", "/v1/workspaces/*/machines/*/pause", lifecycle("pause", "paused"));
    route("POST", "/v1/workspaces/*/machines/*/resume", lifecycle("resume", "running"));
    route("DELETE", "/v1/workspaces/*/machines/*", [self](const RecordedRequest& r) {
      return self->answer("delete", r, [self](Workspace& w, const std::vector<std::string>& p) {
        self->events.push_back("delete " + p[0] + " " + p[2]);
        auto before = w.machines.size();
        // Every machine with the name goes; comparing the sizes then tells whether there was one,
        // which decides between 204 and 404.
        std::erase_if(w.machines, [&](const Json& m) { return m["machine"].value("name", "") == p[2]; });
        return before == w.machines.size() ? Reply{404, jsonType, R"({"error":"no such machine"})"}
                                           : Reply{204, {}, ""};
      });
    });
    route("POST", "/v1/workspaces/*/machines", [self](const RecordedRequest& r) {
      return self->answer("attach", r, [self, &r](Workspace& w, const std::vector<std::string>& p) {
        Json body = Json::parse(r.body, nullptr, false);
        std::string name = body.value("name", ""), size = body.value("size_id", "");
        std::string event = "attach " + p[0] + " " + name + " " + size;
        // The version is appended only when sent, so the event reads "attach ws-1 gpu small 3"
        // with it and "attach ws-1 gpu small" without.
        if (body.contains("env_version")) event += " " + body["env_version"].dump();
        self->events.push_back(event);
        // Ids come from one counter for all workspaces: m-1, m-2 and so on. The status stays
        // "provisioning" until a pause, a resume or replaceMachine() changes it.
        Json view = {{"machine",
                      {{"id", "m-" + std::to_string(self->nextMachine++)},
                       {"name", name},
                       {"size_id", size},
                       {"status", "provisioning"},
                       {"home_used_gb", 0}}}};
        if (body.contains("env_version")) view["machine"]["env_version"] = body["env_version"];
        w.machines.push_back(view);
        return Reply{201, jsonType, view.dump()};
      });
    });
    route("POST", "/v1/workspaces/*/machines/*/jobs", [self](const RecordedRequest& r) {
      return self->answer("submit", r, [self, &r](Workspace& w, const std::vector<std::string>& p) {
        Json body = Json::parse(r.body, nullptr, false);
        // A body that is not a JSON object is taken as an empty command, not as an error.
        std::string command = body.is_object() ? body.value("command", "") : "";
        self->events.push_back("submit " + p[0] + " " + p[2] + " " + command);
        Json* m = self->machine(w, p[2]);
        // An unknown machine does not stop the job: it is queued with the name from the path and
        // an empty machine_id. The fixed queued_at keeps replies the same from run to run.
        Json job = {{"id", "job-" + std::to_string(self->nextJob++)},
                    {"machine_id", m ? (*m)["machine"].value("id", "") : ""},
                    {"machine_name", p[2]},
                    {"command", command},
                    {"status", "queued"},
                    {"queued_at", "2026-12-18T10:00:00Z"},
                    {"running_seconds", 0}};
        // Submitted jobs go to the front, so the newest is listed first.
        w.jobs.insert(w.jobs.begin(), job);
        return Reply{201, jsonType, job.dump()};
      });
    });
    route("POST", "/v1/workspaces/*/jobs/*/cancel", [self](const RecordedRequest& r) {
      return self->answer("cancel", r, [self](Workspace& w, const std::vector<std::string>& p) {
        self->events.push_back("cancel " + p[0] + " " + p[2]);
        for (auto& job : w.jobs)
          if (job.value("id", "") == p[2]) {
            // The status is overwritten whatever it was, so a job that had already ended becomes
            // canceled too.
            job["status"] = "canceled";
            return Reply{200, jsonType, job.dump()};
          }
        return Reply{404, jsonType, R"({"error":"no such job"})"};
      });
    });
  }
};

FakeMachines::FakeMachines(FakeOrchestrator& fake) : state_(std::make_shared<State>()) {
  State::install(state_, fake);
}

// The view must carry the "machine" wrapper with the name inside, or the lookups cannot find it.
void FakeMachines::addMachine(const std::string& workspace, nlohmann::json machineView) {
  std::lock_guard lock(state_->mutex);
  state_->workspaces[workspace].machines.push_back(std::move(machineView));
}

void FakeMachines::removeWorkspace(const std::string& workspace) {
  std::lock_guard lock(state_->mutex);
  state_->removed.insert(workspace);
}

void FakeMachines::removeMachine(const std::string& workspace, const std::string& name) {
  std::lock_guard lock(state_->mutex);
  std::erase_if(state_->workspaces[workspace].machines,
                [&](const nlohmann::json& m) { return m["machine"].value("name", "") == name; });
}

void FakeMachines::setLimit(const std::string& workspace, int limit) {
  std::lock_guard lock(state_->mutex);
  state_->workspaces[workspace].limit = limit;
}

void FakeMachines::setCurrentEnv(const std::string& workspace, int version) {
  std::lock_guard lock(state_->mutex);
  state_->workspaces[workspace].currentEnv = version;
}

// Appends, unlike a submitted job, so jobs added here are listed in the order of the calls, after
// any submitted ones.
void FakeMachines::addJob(const std::string& workspace, nlohmann::json job) {
  std::lock_guard lock(state_->mutex);
  state_->workspaces[workspace].jobs.push_back(std::move(job));
}

void FakeMachines::setEnvironment(const std::string& workspace, nlohmann::json envList) {
  std::lock_guard lock(state_->mutex);
  state_->workspaces[workspace].environment = std::move(envList);
}

// Looks the workspace up with find, so asking about an unknown one does not create it. The copy
// stays valid after the lock is released.
std::vector<nlohmann::json> FakeMachines::machines(const std::string& workspace) const {
  std::lock_guard lock(state_->mutex);
  auto found = state_->workspaces.find(workspace);
  return found == state_->workspaces.end() ? std::vector<nlohmann::json>{} : found->second.machines;
}

// Swaps the whole view, name included, and keeps its place in the list. False means no machine had
// the name.
bool FakeMachines::replaceMachine(const std::string& workspace, const std::string& name,
                                  nlohmann::json machineView) {
  std::lock_guard lock(state_->mutex);
  Json* m = state_->machine(state_->workspaces[workspace], name);
  if (!m) return false;
  *m = std::move(machineView);
  return true;
}

void FakeMachines::onMachinesRead(std::function<void(const std::string& workspace)> hook) {
  std::lock_guard lock(state_->mutex);
  state_->onRead = std::move(hook);
}

std::vector<nlohmann::json> FakeMachines::jobs(const std::string& workspace) const {
  std::lock_guard lock(state_->mutex);
  auto found = state_->workspaces.find(workspace);
  return found == state_->workspaces.end() ? std::vector<nlohmann::json>{} : found->second.jobs;
}

// Replaces the first job with the same id in place and returns at once, because the argument has
// been moved from and must not be compared again.
bool FakeMachines::replaceJob(const std::string& workspace, nlohmann::json job) {
  std::lock_guard lock(state_->mutex);
  for (auto& j : state_->workspaces[workspace].jobs)
    if (j.value("id", "") == job.value("id", "")) {
      j = std::move(job);
      return true;
    }
  return false;
}

void FakeMachines::onJobsRead(std::function<void(const std::string& workspace)> hook) {
  std::lock_guard lock(state_->mutex);
  state_->onJobsRead = std::move(hook);
}

// An empty string can mean an unknown workspace, an unknown machine or a view without a status.
std::string FakeMachines::status(const std::string& workspace, const std::string& machine) const {
  std::lock_guard lock(state_->mutex);
  auto found = state_->workspaces.find(workspace);
  if (found == state_->workspaces.end()) return "";
  Json* m = state_->machine(found->second, machine);
  return m ? (*m)["machine"].value("status", "") : "";
}

// Replaces an earlier refusal of the same action along with its remaining count; 0 times cancels
// it.
void FakeMachines::refuse(std::string action, int status, std::string body, int times) {
  std::lock_guard lock(state_->mutex);
  state_->refusals[std::move(action)] = Scripted{status, std::move(body), times};
}

void FakeMachines::delay(std::string action, std::chrono::milliseconds wait) {
  std::lock_guard lock(state_->mutex);
  state_->delays[std::move(action)] = wait;
}

std::vector<std::string> FakeMachines::events() const {
  std::lock_guard lock(state_->mutex);
  return state_->events;
}

}  // namespace quarro::testing
