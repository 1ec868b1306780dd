// The orchestrator client: time limits, headers, refusal wording and the account and workspace calls.
#include "api/OrchestratorApi.hpp"

#include <mutex>
#include <sstream>

#include <fmt/format.h>
#include "quarro/platform/foundation/Utf8.hpp"
#include "quarro/platform/net/Http.hpp"

#include "api/Auth.hpp"
#include "api/HttpExchange.hpp"
#include "support/Files.hpp"
#include "support/Output.hpp"
#include "support/Settings.hpp"
#include "support/Telemetry.hpp"
#include "support/Unicode.hpp"

namespace quarro::cli {

namespace {

// Turns account and workspace operations into authenticated HTTP requests and their JSON replies
// into records. The calls go through callBody, directly or by way of callSlow; it obtains an
// access token and passes it to callWith. That one settles the deadline and headers, sends the
// request and sorts the reply into JSON, a lost sign-in or a refusal. The agent label is kept
// between calls under a mutex, set by setMcpAgent and read for each request.
constexpr auto requestLimit = std::chrono::seconds(20);
constexpr auto slowLimit = std::chrono::seconds(180);
constexpr std::size_t refusalBytes = 2048;

std::mutex agentMutex;
std::string agent;

// Paths start with a slash, so a base ending in one would double it. Just one is removed: "host//"
// becomes "host/".
std::string stripOneSlash(std::string s) {
  if (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

std::string apiBase() {
  auto v = envValue("QUARRO_API");
  return stripOneSlash(v.empty() ? defaultApiBase() : v);
}

std::string apiBaseFor(const std::string& region) {
  // A set QUARRO_API overrides the region too, so a workspace in any region is reached through
  // that one base.
  if (!envValue("QUARRO_API").empty()) return apiBase();
  if (region == "us-east-1") return stripOneSlash(defaultApiBase());
  if (region == "eu-central-1") return stripOneSlash(euApiBase());
  // Reached only without the override, so other regions get the default base.
  return apiBase();
}

std::string refusalMessage(std::string_view body) {
  // With exceptions off, parse returns a discarded value for text that is not JSON, and the plain
  // body is used instead.
  auto j = nlohmann::json::parse(body, nullptr, false);
  if (!j.is_discarded() && j.is_object()) {
    std::string error = j.contains("error") && j["error"].is_string() ? j["error"].get<std::string>() : "";
    if (!error.empty()) {
      std::string code = j.contains("code") && j["code"].is_string() ? j["code"].get<std::string>() : "";
      // For a machine limit the running machines are appended, as in "limit reached; running now:
      // a (w1), b", where b came without a workspace.
      if (code == "machine_limit" && j.contains("running_machines") && j["running_machines"].is_array() &&
          !j["running_machines"].empty()) {
        std::string list;
        for (const auto& m : j["running_machines"]) {
          std::string name = m.is_object() && m.contains("name") && m["name"].is_string()
                                 ? m["name"].get<std::string>()
                                 : "";
          std::string ws = m.is_object() && m.contains("workspace") && m["workspace"].is_string()
                               ? m["workspace"].get<std::string>()
                               : "";
          if (!list.empty()) list += ", ";
          list += ws.empty() ? name : name + " (" + ws + ")";
        }
        return error + "; running now: " + list;
      }
      return error;
    }
  }
  // Also serves JSON objects whose error is missing, empty or not a string.
  return trimSpace(body);
}

Error refusalError(int status, const std::string& method, const std::string& path, std::string_view body) {
  if (body.size() > refusalBytes) {
    // Cut at the start of a character, so the message never ends in half of one.
    body = body.substr(0, platform::foundation::utf8CharacterStart(body, refusalBytes));
  }
  ApiError e{status, method, path, refusalMessage(body), "", false};
  // Parsed a second time because refusalMessage returns just text. Fields of the wrong type are
  // skipped, since get would throw on them; code then stays empty and prepaid false.
  auto j = nlohmann::json::parse(body, nullptr, false);
  if (!j.is_discarded() && j.is_object()) {
    if (j.contains("code") && j["code"].is_string()) e.code = j["code"].get<std::string>();
    if (j.contains("prepaid") && j["prepaid"].is_boolean()) e.prepaid = j["prepaid"].get<bool>();
  }
  return Error::api(std::move(e));
}

void setClientHeaders(platform::net::HeaderList& headers) {
  headers.emplace_back("X-Quarro-Platform", "cli");
  headers.emplace_back("X-Quarro-Version", toolVersion);
  headers.emplace_back("X-Quarro-Session", std::to_string(processStartSeconds()));
  // The install id is sent only while telemetry is on and an id exists; with telemetry off, a
  // header says so instead.
  if (telemetryOff()) {
    headers.emplace_back("X-Quarro-Telemetry", "off");
  } else if (auto id = installId(); !id.empty()) {
    headers.emplace_back("X-Quarro-Install", id);
  }
}

void setMcpAgent(const std::string& name, const std::string& version) {
  std::string n = trimSpace(name), v = trimSpace(version);
  // A blank name keeps the label set earlier.
  if (n.empty()) return;
  std::string label = v.empty() ? n : n + "/" + v;
  if (label.size() > 64) {
    // Cut at a character boundary so the header never ends in half a character.
    std::string cut;
    bool full = false;
    forEachChar(label, [&](char32_t, std::string_view bytes) {
      // Once a character does not fit, later ones are refused too. With 63 bytes kept, a two-byte
      // character ends the label; without the flag, a one-byte character after it would slip in
      // and leave a gap.
      if (full || cut.size() + bytes.size() > 64) {
        full = true;
        return;
      }
      cut += bytes;
    });
    label = std::move(cut);
  }
  std::lock_guard lock(agentMutex);
  agent = label;
}

std::string agentLabel() {
  std::lock_guard lock(agentMutex);
  return agent;
}

Status callWith(const Context& parent, const std::string& method, const std::string& base,
                const std::string& path, const nlohmann::json* body, nlohmann::json* out,
                const std::string& token) {
  // A deadline the caller has set stands, even if longer than 20 seconds; callSlow relies on this.
  Context ctx = parent.hasDeadline() ? parent : parent.withTimeout(requestLimit);
  platform::net::HttpRequest req;
  req.method = method;
  req.url = base + path;
  if (body != nullptr) req.body = jsonText(*body);
  if (!token.empty()) req.headers.emplace_back("Authorization", "Bearer " + token);
  req.headers.emplace_back("Accept", "application/json");
  if (body != nullptr) req.headers.emplace_back("Content-Type", "application/json");
  if (auto label = agentLabel(); !label.empty()) req.headers.emplace_back("X-Quarro-Agent", label);
  setClientHeaders(req.headers);
  auto resp = httpSend(ctx, std::move(req));
  if (!resp) return std::unexpected(resp.error());
  // A 401 to a request that carried a token means the sign-in is no longer accepted, so the stored
  // tokens are dropped and the not-signed-in error is returned. Without a token, a 401 falls
  // through to the ordinary refusal.
  if (resp->status == 401 && !token.empty()) {
    (void)clearTokens();
    return fail(notSignedIn());
  }
  if (resp->status >= 200 && resp->status <= 299) {
    // A 204 has no body to parse, so out keeps the value it had; callers should start it as null,
    // which they then read as an empty reply.
    if (out != nullptr && resp->status != 204) {
      // The first JSON value of the body; what follows it is not looked at.
      try {
        std::istringstream in(resp->body);
        nlohmann::json j;
        in >> j;
        *out = std::move(j);
      } catch (const nlohmann::json::exception& e) {
        return fail(fmt::format("decoding the reply of {} {}: {}", method, path,
                                resp->body.empty() ? "unexpected end of JSON input" : e.what()));
      }
    }
    return {};
  }
  return fail(refusalError(resp->status, method, path, resp->body));
}

Status callBody(const Context& ctx, const std::string& method, const std::string& base,
                const std::string& path, const nlohmann::json* body, nlohmann::json* out) {
  // The token comes first, and without one no request is sent. This step runs on the caller's
  // context, so the 20 seconds set in callWith do not cover it.
  auto token = accessToken(ctx);
  if (!token) return std::unexpected(token.error());
  return callWith(ctx, method, base, path, body, out, *token);
}

Status callSlow(const Context& ctx, const std::string& method, const std::string& base,
                const std::string& path, nlohmann::json* out) {
  // The deadline goes on here so that callWith does not apply its shorter one; obtaining the token
  // counts against the 180 seconds as well.
  return callBody(ctx.withTimeout(slowLimit), method, base, path, nullptr, out);
}

Result<std::vector<Workstation>> listWorkstations(const Context& ctx) {
  nlohmann::json out;
  // No workspace is known yet, so this uses the base without a region.
  if (auto r = callBody(ctx, "GET", apiBase(), "/v1/workstations", nullptr, &out); !r) return fail(r.error());
  std::vector<Workstation> list;
  // Another shape of reply gives an empty list, with no error raised.
  if (out.is_object() && out.contains("workstations") && out["workstations"].is_array()) {
    for (const auto& w : out["workstations"]) list.push_back(workstationFromJson(w));
  }
  return list;
}

Result<Workstation> createWorkstation(const Context& ctx, const std::string& name, const std::string& orgId) {
  nlohmann::json body = nlohmann::json::object();
  // A blank name is left out of the body, as is an empty org id.
  if (auto n = trimSpace(name); !n.empty()) body["name"] = n;
  if (!orgId.empty()) body["org_id"] = orgId;
  nlohmann::json out;
  if (auto r = callBody(ctx, "POST", apiBase(), "/v1/workspaces", &body, &out); !r) return fail(r.error());
  return workstationFromJson(out);
}

Status renameWorkstation(const Context& ctx, const std::string& name, const Workstation& ws) {
  nlohmann::json body = {{"name", name}};
  return callBody(ctx, "PATCH", apiBaseFor(ws.region),
                  "/v1/workspaces/" + platform::net::percentEncodePathSegment(ws.id), &body, nullptr);
}

Status deleteWorkstation(const Context& ctx, const Workstation& ws) {
  return callSlow(ctx, "DELETE", apiBaseFor(ws.region),
                  "/v1/workspaces/" + platform::net::percentEncodePathSegment(ws.id), nullptr);
}

Result<WorkstationView> getWorkstation(const Context& ctx, const Workstation& ws) {
  nlohmann::json out;
  if (auto r = callBody(ctx, "GET", apiBaseFor(ws.region),
                        "/v1/workstations/" + platform::net::percentEncodePathSegment(ws.id), nullptr, &out);
      !r) {
    return fail(r.error());
  }
  return workstationViewFromJson(out);
}

Result<std::vector<AccountSSHKey>> listSshKeys(const Context& ctx) {
  nlohmann::json out;
  if (auto r = callBody(ctx, "GET", apiBase(), "/v1/account/ssh-keys", nullptr, &out); !r)
    return fail(r.error());
  std::vector<AccountSSHKey> keys;
  if (out.is_object() && out.contains("keys") && out["keys"].is_array()) {
    for (const auto& k : out["keys"]) {
      keys.push_back({jsonString(k, "id"), jsonString(k, "label"), jsonString(k, "public_key")});
    }
  }
  return keys;
}

Status addSshKey(const Context& ctx, const std::string& label, const std::string& publicKey) {
  nlohmann::json body = {{"label", label}, {"public_key", publicKey}};
  // With a null out the reply is not parsed, so a success whose body is not JSON still counts as a
  // success.
  return callBody(ctx, "POST", apiBase(), "/v1/account/ssh-keys", &body, nullptr);
}

Result<std::string> jobEmailSetting(const Context& ctx) {
  nlohmann::json out;
  if (auto r = callBody(ctx, "GET", apiBase(), "/v1/account/job-emails", nullptr, &out); !r)
    return fail(r.error());
  return jsonString(out, "setting");
}

Status setJobEmailSetting(const Context& ctx, const std::string& setting) {
  nlohmann::json body = {{"setting", setting}};
  return callBody(ctx, "PUT", apiBase(), "/v1/account/job-emails", &body, nullptr);
}

Status wake(const Context& ctx, const Workstation& ws) {
  // Runs under the ordinary limit, unlike pauseWorkspace, which takes the slow path.
  return callBody(ctx, "POST", apiBaseFor(ws.region),
                  "/v1/workstations/" + platform::net::percentEncodePathSegment(ws.id) + "/wake", nullptr,
                  nullptr);
}

Status pauseWorkspace(const Context& ctx, const Workstation& ws) {
  return callSlow(ctx, "POST", apiBaseFor(ws.region),
                  "/v1/workspaces/" + platform::net::percentEncodePathSegment(ws.id) + "/pause", nullptr);
}

// Expects raw text; text encoded already would have its percent signs encoded again.
std::string pathSegment(const std::string& text) {
  return platform::net::percentEncodePathSegment(text);
}

}  // namespace quarro::cli
