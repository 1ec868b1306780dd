// The records and calls of an organization's people.
#include "api/OrgCalls.hpp"

#include "quarro/platform/net/Http.hpp"

#include "api/OrchestratorApi.hpp"

namespace quarro::cli {

namespace {

// Sends each organization action as one request under /v1/orgs and reads the reply into plain
// records. The calls go through callBody and hand its error on unchanged; the readers are lenient,
// so a reply with missing members gives empty fields, not an error. Ids that go into a path pass
// through pathSegment first, while ids and texts in a body go as JSON values.
std::string orgPath(const std::string& orgId) {
  return "/v1/orgs/" + pathSegment(orgId);
}

// A missing or non-array member gives an empty list. An element that is not an object still adds
// an entry, with both strings empty.
std::vector<WorkspaceRef> refs(const nlohmann::json& j, const char* key) {
  std::vector<WorkspaceRef> out;
  if (j.is_object() && j.contains(key) && j[key].is_array()) {
    for (const auto& w : j[key]) out.push_back({jsonString(w, "id"), jsonString(w, "name")});
  }
  return out;
}

// Starting from an explicit array keeps an empty list as [] in the request; a default-constructed
// json would be sent as null.
nlohmann::json idArray(const std::vector<std::string>& ids) {
  nlohmann::json a = nlohmann::json::array();
  for (const auto& id : ids) a.push_back(id);
  return a;
}

}  // namespace

PeopleView peopleViewFromJson(const nlohmann::json& j) {
  PeopleView v;
  // This role stands at the top level of the reply, apart from the role each person carries below.
  v.role = jsonString(j, "role");
  if (j.is_object() && j.contains("people") && j["people"].is_array()) {
    for (const auto& p : j["people"]) {
      // The values fill PersonView by position, so their order must follow the struct's
      // declaration; two swapped strings would still compile and land in the wrong fields.
      v.people.push_back({jsonString(p, "sub"), jsonString(p, "name"), jsonString(p, "email"),
                          jsonString(p, "role"), jsonBool(p, "you"), jsonBool(p, "every_workspace"),
                          refs(p, "workspaces"), jsonBool(p, "signup_creator")});
    }
  }
  if (j.is_object() && j.contains("invitations") && j["invitations"].is_array()) {
    for (const auto& i : j["invitations"]) v.invitations.push_back(invitationViewFromJson(i));
  }
  return v;
}

// Shared by the people list and the reply to a new invitation, so both read an invitation in the
// same way.
InvitationView invitationViewFromJson(const nlohmann::json& j) {
  InvitationView v;
  v.id = jsonString(j, "id");
  v.email = jsonString(j, "email");
  v.role = jsonString(j, "role");
  v.workspaces = refs(j, "workspaces");
  // Without an invited_by object the three strings of invitedBy stay empty.
  if (j.is_object() && j.contains("invited_by") && j["invited_by"].is_object()) {
    const auto& b = j["invited_by"];
    v.invitedBy = {jsonString(b, "sub"), jsonString(b, "name"), jsonString(b, "email")};
  }
  v.invitedVia = jsonString(j, "invited_via");
  v.expiresAt = jsonString(j, "expires_at");
  v.state = jsonString(j, "state");
  return v;
}

Result<OrgView> createOrg(const Context& ctx, const std::string& name) {
  nlohmann::json body = {{"name", name}};
  nlohmann::json out;
  if (auto r = callBody(ctx, "POST", apiBase(), "/v1/orgs", &body, &out); !r) return fail(r.error());
  return orgViewFromJson(out);
}

Result<PeopleView> listPeople(const Context& ctx, const std::string& orgId) {
  nlohmann::json out;
  if (auto r = callBody(ctx, "GET", apiBase(), orgPath(orgId) + "/people", nullptr, &out); !r)
    return fail(r.error());
  return peopleViewFromJson(out);
}

// workspace_ids is part of the request even when the caller names no workspace; it is then [].
Result<InvitationView> inviteToOrg(const Context& ctx, const std::string& orgId, const std::string& email,
                                   const std::string& role, const std::vector<std::string>& workspaceIDs) {
  nlohmann::json body = {{"email", email}, {"role", role}, {"workspace_ids", idArray(workspaceIDs)}};
  nlohmann::json out;
  if (auto r = callBody(ctx, "POST", apiBase(), orgPath(orgId) + "/invitations", &body, &out); !r) {
    return fail(r.error());
  }
  return invitationViewFromJson(out);
}

// Encoding sub keeps it one path segment: a slash inside it would otherwise split the path and
// address another route. Both null pointers mean that no body is sent and no reply is read.
Status removeFromOrg(const Context& ctx, const std::string& orgId, const std::string& sub) {
  return callBody(ctx, "DELETE", apiBase(), orgPath(orgId) + "/people/" + pathSegment(sub), nullptr, nullptr);
}

Status setOrgRole(const Context& ctx, const std::string& orgId, const std::string& sub,
                  const std::string& role) {
  nlohmann::json body = {{"role", role}};
  return callBody(ctx, "PUT", apiBase(), orgPath(orgId) + "/people/" + pathSegment(sub) + "/role", &body,
                  nullptr);
}

// An empty list is sent as [], which is not the same request as one without workspace_ids.
Status setPersonWorkspaces(const Context& ctx, const std::string& orgId, const std::string& sub,
                           const std::vector<std::string>& workspaceIDs) {
  nlohmann::json body = {{"workspace_ids", idArray(workspaceIDs)}};
  return callBody(ctx, "PUT", apiBase(), orgPath(orgId) + "/people/" + pathSegment(sub) + "/workspaces",
                  &body, nullptr);
}

// The recipient's sub travels in the body as "to", so it is not percent-encoded here as it is in
// the calls that put it in the path.
Status transferOrg(const Context& ctx, const std::string& orgId, const std::string& sub) {
  nlohmann::json body = {{"to", sub}};
  return callBody(ctx, "POST", apiBase(), orgPath(orgId) + "/transfer", &body, nullptr);
}

}  // namespace quarro::cli
