// The organization endpoints: organizations, their people and invitations, and who may use a workspace.
#include "orgs/OrgEndpoints.hpp"

#include "orchestrator/ClientSupport.hpp"
#include "orchestrator/Refusals.hpp"

namespace quarro::app::org_api {
namespace {

using namespace client_support;

// Ids are passed in as they are and go through segment here; callers append fixed parts after it,
// as in orgPath(id) + "/leave". An id added later in a path needs its own segment call.
std::string orgPath(std::string_view id) {
  return "/v1/orgs/" + segment(id);
}
// The path says "workstations" where the code says workspace. The read and the write of a
// workspace's people both build their path here, so they address the same resource.
std::string workspacePeoplePath(std::string_view workspace) {
  return "/v1/workstations/" + segment(workspace) + "/people";
}

}  // namespace

// The pattern of the calls that return data: await the request, hand a failure on unchanged, and
// otherwise decode the body into the result type. Decoding runs only after the request has
// succeeded.
auto orgs(const OrchestratorClient& client) -> Async<Result<OrgList>> {
  auto body = co_await client.request(acceptingJson("GET", "/v1/orgs"), refusals::messages());
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return decoded<OrgList>(*body);
}

// Same steps as orgs, with the name sent as a JSON body. The reply is decoded as an Org, so the
// caller has the record without fetching the list again.
auto createOrg(const OrchestratorClient& client, std::string name) -> Async<Result<Org>> {
  auto body =
      co_await client.request(acceptingJson("POST", "/v1/orgs", object("name", name)), refusals::messages());
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return decoded<Org>(*body);
}

// The pattern of the calls that return no data: dropped turns the request's outcome into Done, so
// the caller learns whether it worked but gets no record back. A screen that shows the
// organization has to update its copy itself.
auto renameOrg(const OrchestratorClient& client, std::string id, std::string name) -> Async<Done> {
  co_return dropped(co_await client.request(acceptingJson("PATCH", orgPath(id), object("name", name)),
                                            refusals::messages()));
}

// This DELETE carries a body, unlike the ones for invitations and people. typedName is sent as it
// was given and is not compared with anything here.
auto deleteOrg(const OrchestratorClient& client, std::string id, std::string typedName) -> Async<Done> {
  co_return dropped(co_await client.request(acceptingJson("DELETE", orgPath(id), object("name", typedName)),
                                            refusals::messages()));
}

// The path alone names the organization; the request has no body and no argument for who is
// leaving.
auto leaveOrg(const OrchestratorClient& client, std::string id) -> Async<Done> {
  co_return dropped(
      co_await client.request(acceptingJson("POST", orgPath(id) + "/leave"), refusals::messages()));
}

// The receiver travels in the body under "to", not in the path, and so does not go through
// segment.
auto transferOrg(const OrchestratorClient& client, std::string id, std::string to) -> Async<Done> {
  co_return dropped(co_await client.request(
      acceptingJson("POST", orgPath(id) + "/transfer", object("to", to)), refusals::messages()));
}

// One request brings members and invitations together, since both are fields of OrgPeople.
auto people(const OrchestratorClient& client, std::string orgId) -> Async<Result<OrgPeople>> {
  auto body = co_await client.request(acceptingJson("GET", orgPath(orgId) + "/people"), refusals::messages());
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return decoded<OrgPeople>(*body);
}

auto invite(const OrchestratorClient& client, std::string orgId, std::string email, OrgRole role,
            std::vector<std::string> workspaceIDs) -> Async<Done> {
  // The role goes out as its raw text, and the workspace list is put in whatever the role is, also
  // when it is empty.
  json::Json body =
      object("email", email, "role", std::string(rawValue(role)), "workspace_ids", workspaceIDs);
  co_return dropped(co_await client.request(
      acceptingJson("POST", orgPath(orgId) + "/invitations", std::move(body)), refusals::messages()));
}

// The invitation is addressed under its organization, so both ids are needed: org o1 and
// invitation i1 give /v1/orgs/o1/invitations/i1/resend, if segment leaves such plain ids as they
// are.
auto resendInvitation(const OrchestratorClient& client, std::string orgId, std::string invitationId)
    -> Async<Done> {
  co_return dropped(co_await client.request(
      acceptingJson("POST", orgPath(orgId) + "/invitations/" + segment(invitationId) + "/resend"),
      refusals::messages()));
}

// Uses the path of resendInvitation without its last part; here the method DELETE alone says what
// to do.
auto revokeInvitation(const OrchestratorClient& client, std::string orgId, std::string invitationId)
    -> Async<Done> {
  co_return dropped(co_await client.request(
      acceptingJson("DELETE", orgPath(orgId) + "/invitations/" + segment(invitationId)),
      refusals::messages()));
}

// People are addressed by their sub, the value OrgPerson::id returns, and not by email.
auto removePerson(const OrchestratorClient& client, std::string orgId, std::string sub) -> Async<Done> {
  co_return dropped(co_await client.request(
      acceptingJson("DELETE", orgPath(orgId) + "/people/" + segment(sub)), refusals::messages()));
}

// The role has a path of its own below the person, so this request carries no other field of the
// person.
auto setRole(const OrchestratorClient& client, std::string orgId, std::string sub, OrgRole role)
    -> Async<Done> {
  json::Json body = object("role", std::string(rawValue(role)));
  co_return dropped(co_await client.request(
      acceptingJson("PUT", orgPath(orgId) + "/people/" + segment(sub) + "/role", std::move(body)),
      refusals::messages()));
}

// The list is sent whole and not merged with an earlier one here. To add one workspace to two
// others, pass all three ids.
auto setPersonWorkspaces(const OrchestratorClient& client, std::string orgId, std::string sub,
                         std::vector<std::string> workspaceIDs) -> Async<Done> {
  co_return dropped(
      co_await client.request(acceptingJson("PUT", orgPath(orgId) + "/people/" + segment(sub) + "/workspaces",
                                            object("workspace_ids", workspaceIDs)),
                              refusals::messages()));
}

// Takes a workspace id, not an organization id, and needs no organization in the path.
auto workspacePeople(const OrchestratorClient& client, std::string id) -> Async<Result<WorkspacePeople>> {
  auto body = co_await client.request(acceptingJson("GET", workspacePeoplePath(id)), refusals::messages());
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return decoded<WorkspacePeople>(*body);
}

// Sends the full list of subs. The steps that other calls leave to dropped are written out: a
// failure is handed on, and on success the body is ignored and an empty Done returned.
auto setWorkspacePeople(const OrchestratorClient& client, std::string id, std::vector<std::string> subs)
    -> Async<Done> {
  auto body = co_await client.request(acceptingJson("PUT", workspacePeoplePath(id), object("subs", subs)),
                                      refusals::messages());
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return Done{};
}

}  // namespace quarro::app::org_api
