// Documentation, people, job and environment calls of the MCP tools.
#include "mcp_api.hpp"

#include <fmt/format.h>

#include "api.hpp"

namespace quarro::cli {

namespace {

using nlohmann::json;

// A missing key, or one that does not hold an array, gives an empty list and no error. The
// contains test has to come before j[key], because reading an absent key from a const json object
// is undefined.
std::vector<McpWorkspaceRef> refsFromJson(const json& j, const char* key) {
  std::vector<McpWorkspaceRef> out;
  if (j.is_object() && j.contains(key) && j[key].is_array()) {
    for (const auto& r : j[key]) out.push_back({jsonString(r, "id"), jsonString(r, "name")});
  }
  return out;
}

// Shared by the reply to a new invitation and the list in mcpFetchPeople, so both read the same
// fields. The inviter is taken from a nested object and stays at its default when that is absent.
McpInvitation invitationFromJson(const json& j) {
  McpInvitation inv;
  inv.id = jsonString(j, "id");
  inv.email = jsonString(j, "email");
  inv.role = jsonString(j, "role");
  inv.workspaces = refsFromJson(j, "workspaces");
  if (j.is_object() && j.contains("invited_by") && j["invited_by"].is_object()) {
    const auto& p = j["invited_by"];
    inv.invitedBy = {jsonString(p, "sub"), jsonString(p, "name"), jsonString(p, "email")};
  }
  inv.invitedVia = jsonString(j, "invited_via");
  inv.expiresAt = jsonString(j, "expires_at");
  inv.state = jsonString(j, "state");
  return inv;
}

// The values are matched to McpEnvVersion by position, so their order here must follow the order
// of its fields.
McpEnvVersion envFromJson(const json& j) {
  return {jsonInt(j, "version"), jsonString(j, "description"), jsonBool(j, "completed")};
}

// Common stem for listing, reading and cancelling jobs. Submitting does not use it, because that
// path runs through the machine.
std::string jobsPath(const Workstation& ws) {
  return "/v1/workspaces/" + pathSegment(ws.id) + "/jobs";
}

// Begins with an explicit array so that no ids are sent as [] and not as null.
json idList(const std::vector<std::string>& ids) {
  json a = json::array();
  for (const auto& id : ids) a.push_back(id);
  return a;
}

}  // namespace

// Keeps letters, digits and the four marks - _ . ~ and writes every other byte as % and two hex
// digits, so a slash or question mark in an id cannot split the path: "a b/c" becomes "a%20b%2Fc".
// Text in UTF-8 is escaped byte by byte, so é becomes %C3%A9.
std::string pathSegment(const std::string& text) {
  std::string out;
  // The bytes are read as unsigned because std::isalnum is undefined for negative values, which a
  // plain char can hold for non-ASCII text.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  // "." and ".." are path steps, not names.
  if (out == ".") return "%2E";
  if (out == "..") return "%2E%2E";
  return out;
}

// A failed call is an error, but a reply without a docs array counts as an empty list, so the
// caller cannot tell the two empty cases apart. The other list calls here behave the same way.
Result<std::vector<ProductDoc>> fetchDocList(const Context& ctx) {
  json out;
  if (auto r = callWith(ctx, "GET", apiBase(), "/v1/docs", nullptr, &out, ""); !r) return fail(r.error());
  std::vector<ProductDoc> docs;
  if (out.is_object() && out.contains("docs") && out["docs"].is_array()) {
    for (const auto& d : out["docs"]) {
      docs.push_back(
          {jsonString(d, "slug"), jsonString(d, "title"), jsonString(d, "summary"), jsonString(d, "body")});
    }
  }
  return docs;
}

Result<ProductDoc> fetchDoc(const Context& ctx, const std::string& slug) {
  json out;
  if (auto r = callWith(ctx, "GET", apiBase(), "/v1/docs/" + pathSegment(slug), nullptr, &out, ""); !r) {
    return fail(r.error());
  }
  return ProductDoc{jsonString(out, "slug"), jsonString(out, "title"), jsonString(out, "summary"),
                    jsonString(out, "body")};
}

// Reads one reply into three parts: the role at its top level, the people, and the invitations.
// The two lists are checked separately, so the absence of one does not lose the other.
Result<McpPeople> mcpFetchPeople(const Context& ctx, const std::string& orgID) {
  json out;
  if (auto r = callBody(ctx, "GET", apiBase(), "/v1/orgs/" + pathSegment(orgID) + "/people", nullptr, &out);
      !r) {
    return fail(r.error());
  }
  McpPeople p;
  p.role = jsonString(out, "role");
  if (out.is_object() && out.contains("people") && out["people"].is_array()) {
    for (const auto& j : out["people"]) {
      // Filled by position, so this order must match the fields of McpPerson; swapping two of the
      // strings would still compile.
      p.people.push_back({jsonString(j, "sub"), jsonString(j, "name"), jsonString(j, "email"),
                          jsonString(j, "role"), jsonBool(j, "you"), jsonBool(j, "every_workspace"),
                          refsFromJson(j, "workspaces")});
    }
  }
  if (out.is_object() && out.contains("invitations") && out["invitations"].is_array()) {
    for (const auto& j : out["invitations"]) p.invitations.push_back(invitationFromJson(j));
  }
  return p;
}

// The invitation returned is read from the server's reply, not put together from the arguments, so
// it carries the id, state and expiry set there.
Result<McpInvitation> mcpSendInvite(const Context& ctx, const std::string& orgID, const std::string& email,
                                    const std::string& role, const std::vector<std::string>& workspaceIDs) {
  json body = {{"email", email}, {"role", role}, {"workspace_ids", idList(workspaceIDs)}};
  json out;
  if (auto r =
          callBody(ctx, "POST", apiBase(), "/v1/orgs/" + pathSegment(orgID) + "/invitations", &body, &out);
      !r) {
    return fail(r.error());
  }
  return invitationFromJson(out);
}

// The person is addressed by sub, not by email. Both ids are escaped as separate segments, and the
// caller learns only whether the call succeeded.
Status mcpRemoveFromOrg(const Context& ctx, const std::string& orgID, const std::string& sub) {
  return callBody(ctx, "DELETE", apiBase(), "/v1/orgs/" + pathSegment(orgID) + "/people/" + pathSegment(sub),
                  nullptr, nullptr);
}

Status mcpSetOrgRole(const Context& ctx, const std::string& orgID, const std::string& sub,
                     const std::string& role) {
  json body = {{"role", role}};
  return callBody(ctx, "PUT", apiBase(),
                  "/v1/orgs/" + pathSegment(orgID) + "/people/" + pathSegment(sub) + "/role", &body, nullptr);
}

// Sends the complete list in one PUT, so the caller passes all the workspaces meant, not just the
// added ones. An empty vector goes out as an empty array.
Status mcpSetPersonWorkspaces(const Context& ctx, const std::string& orgID, const std::string& sub,
                              const std::vector<std::string>& workspaceIDs) {
  json body = {{"workspace_ids", idList(workspaceIDs)}};
  return callBody(ctx, "PUT", apiBase(),
                  "/v1/orgs/" + pathSegment(orgID) + "/people/" + pathSegment(sub) + "/workspaces", &body,
                  nullptr);
}

// The receiving person goes in the body as "to", unlike the role and workspace calls, which put
// the sub in the path.
Status mcpTransferOrg(const Context& ctx, const std::string& orgID, const std::string& sub) {
  json body = {{"to", sub}};
  return callBody(ctx, "POST", apiBase(), "/v1/orgs/" + pathSegment(orgID) + "/transfer", &body, nullptr);
}

McpJob mcpJobFromJson(const json& j) {
  McpJob job;
  job.id = jsonString(j, "id");
  job.machineName = jsonString(j, "machine_name");
  job.command = jsonString(j, "command");
  job.after = jsonString(j, "after");
  job.status = jsonString(j, "status");
  job.reason = jsonString(j, "reason");
  // The exit code is set only from a real integer. When it is absent or null the optional stays
  // empty, which keeps a job without a result distinct from one that ended with 0.
  if (j.is_object() && j.contains("exit_code") && j["exit_code"].is_number_integer()) {
    job.exitCode = j["exit_code"].get<std::int64_t>();
  }
  job.runningSeconds = jsonInt(j, "running_seconds");
  return job;
}

// Job and environment calls go to the base address for the workspace's region, while the
// organization and documentation calls above use the general one.
Result<std::vector<McpJob>> mcpListJobs(const Context& ctx, const Workstation& ws) {
  json out;
  if (auto r = callBody(ctx, "GET", apiBaseFor(ws.region), jobsPath(ws), nullptr, &out); !r)
    return fail(r.error());
  std::vector<McpJob> jobs;
  if (out.is_object() && out.contains("jobs") && out["jobs"].is_array()) {
    for (const auto& j : out["jobs"]) jobs.push_back(mcpJobFromJson(j));
  }
  return jobs;
}

Result<McpJob> mcpGetJob(const Context& ctx, const std::string& id, const Workstation& ws) {
  json out;
  if (auto r =
          callBody(ctx, "GET", apiBaseFor(ws.region), jobsPath(ws) + "/" + pathSegment(id), nullptr, &out);
      !r) {
    return fail(r.error());
  }
  return mcpJobFromJson(out);
}

// The machine is part of the path, and the command is always in the body. Input and the earlier
// job are added only when not empty, so empty input is sent the same way as no input.
Result<McpJob> mcpSubmitJob(const Context& ctx, const std::string& machine, const std::string& command,
                            const std::string& stdinText, const std::string& after, const Workstation& ws) {
  json body = {{"command", command}};
  if (!stdinText.empty()) body["stdin"] = stdinText;
  if (!after.empty()) body["after"] = after;
  json out;
  std::string path = "/v1/workspaces/" + pathSegment(ws.id) + "/machines/" + pathSegment(machine) + "/jobs";
  if (auto r = callBody(ctx, "POST", apiBaseFor(ws.region), path, &body, &out); !r) return fail(r.error());
  return mcpJobFromJson(out);
}

Status mcpCancelJob(const Context& ctx, const std::string& id, const Workstation& ws) {
  return callBody(ctx, "POST", apiBaseFor(ws.region), jobsPath(ws) + "/" + pathSegment(id) + "/cancel",
                  nullptr, nullptr);
}

Result<McpEnvVersion> mcpPromoteEnv(const Context& ctx, const std::string& description,
                                    const Workstation& ws) {
  // Made an object explicitly, because a default json is null: without a description the body is
  // then {}.
  json body = json::object();
  if (!description.empty()) body["description"] = description;
  json out;
  if (auto r = callBody(ctx, "POST", apiBaseFor(ws.region),
                        "/v1/workspaces/" + pathSegment(ws.id) + "/environment", &body, &out);
      !r) {
    return fail(r.error());
  }
  McpEnvVersion v;
  // The version is accepted either as a plain integer, such as 4, or as an object holding its own
  // version field. Any other type is an error. If the field is absent, the version keeps its
  // default of 0.
  if (out.is_object() && out.contains("version")) {
    const auto& ver = out["version"];
    if (ver.is_number_integer()) {
      v.version = ver.get<std::int64_t>();
    } else if (ver.is_object()) {
      v.version = jsonInt(ver, "version");
    } else {
      return fail("the environment version did not come back as a number");
    }
  }
  v.description = jsonString(out, "description");
  return v;
}

// The description is sent even when empty, unlike in mcpPromoteEnv, so that an empty text reaches
// the server as the new value. The version needs no escaping, being written from an integer.
Result<McpEnvVersion> mcpDescribeEnv(const Context& ctx, std::int64_t version, const std::string& description,
                                     const Workstation& ws) {
  json body = {{"description", description}};
  json out;
  std::string path = "/v1/workspaces/" + pathSegment(ws.id) + "/environment/" + std::to_string(version);
  if (auto r = callBody(ctx, "PATCH", apiBaseFor(ws.region), path, &body, &out); !r) return fail(r.error());
  return envFromJson(out);
}

// Reads the same path that mcpPromoteEnv posts to, and takes the list from its versions key.
Result<std::vector<McpEnvVersion>> mcpListEnvs(const Context& ctx, const Workstation& ws) {
  json out;
  if (auto r = callBody(ctx, "GET", apiBaseFor(ws.region),
                        "/v1/workspaces/" + pathSegment(ws.id) + "/environment", nullptr, &out);
      !r) {
    return fail(r.error());
  }
  std::vector<McpEnvVersion> list;
  if (out.is_object() && out.contains("versions") && out["versions"].is_array()) {
    for (const auto& v : out["versions"]) list.push_back(envFromJson(v));
  }
  return list;
}

}  // namespace quarro::cli
