// The organization endpoints: organizations, their people and invitations, and who may use a workspace.
// g++ 12 warns wrongly about the frames of Asio coroutines at -O2.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "orgs/OrgEndpoints.hpp"

#include "orchestrator/ClientSupport.hpp"

namespace quarro::app::org_api {
namespace {

using namespace client_support;

std::string orgPath(std::string_view id) {
  return "/v1/orgs/" + segment(id);
}

}  // namespace

auto orgs(const OrchestratorClient& client) -> Async<Result<OrgList>> {
  auto body = co_await client.orgRequest("GET", "/v1/orgs");
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return decoded<OrgList>(*body);
}

auto createOrg(const OrchestratorClient& client, std::string name) -> Async<Result<Org>> {
  auto body = co_await client.orgRequest("POST", "/v1/orgs", object("name", name));
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return decoded<Org>(*body);
}

auto renameOrg(const OrchestratorClient& client, std::string id, std::string name) -> Async<Done> {
  co_return dropped(co_await client.orgRequest("PATCH", orgPath(id), object("name", name)));
}

auto deleteOrg(const OrchestratorClient& client, std::string id, std::string typedName) -> Async<Done> {
  co_return dropped(co_await client.orgRequest("DELETE", orgPath(id), object("name", typedName)));
}

auto leaveOrg(const OrchestratorClient& client, std::string id) -> Async<Done> {
  co_return dropped(co_await client.orgRequest("POST", orgPath(id) + "/leave"));
}

auto transferOrg(const OrchestratorClient& client, std::string id, std::string to) -> Async<Done> {
  co_return dropped(co_await client.orgRequest("POST", orgPath(id) + "/transfer", object("to", to)));
}

auto people(const OrchestratorClient& client, std::string orgId) -> Async<Result<OrgPeople>> {
  auto body = co_await client.orgRequest("GET", orgPath(orgId) + "/people");
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return decoded<OrgPeople>(*body);
}

auto invite(const OrchestratorClient& client, std::string orgId, std::string email, OrgRole role,
            std::vector<std::string> workspaceIDs) -> Async<Done> {
  json::Json body =
      object("email", email, "role", std::string(rawValue(role)), "workspace_ids", workspaceIDs);
  co_return dropped(co_await client.orgRequest("POST", orgPath(orgId) + "/invitations", std::move(body)));
}

auto resendInvitation(const OrchestratorClient& client, std::string orgId, std::string invitationId)
    -> Async<Done> {
  co_return dropped(co_await client.orgRequest(
      "POST", orgPath(orgId) + "/invitations/" + segment(invitationId) + "/resend"));
}

auto revokeInvitation(const OrchestratorClient& client, std::string orgId, std::string invitationId)
    -> Async<Done> {
  co_return dropped(
      co_await client.orgRequest("DELETE", orgPath(orgId) + "/invitations/" + segment(invitationId)));
}

auto removePerson(const OrchestratorClient& client, std::string orgId, std::string sub) -> Async<Done> {
  co_return dropped(co_await client.orgRequest("DELETE", orgPath(orgId) + "/people/" + segment(sub)));
}

auto setRole(const OrchestratorClient& client, std::string orgId, std::string sub, OrgRole role)
    -> Async<Done> {
  json::Json body = object("role", std::string(rawValue(role)));
  co_return dropped(co_await client.orgRequest("PUT", orgPath(orgId) + "/people/" + segment(sub) + "/role",
                                               std::move(body)));
}

auto setPersonWorkspaces(const OrchestratorClient& client, std::string orgId, std::string sub,
                         std::vector<std::string> workspaceIDs) -> Async<Done> {
  co_return dropped(co_await client.orgRequest("PUT",
                                               orgPath(orgId) + "/people/" + segment(sub) + "/workspaces",
                                               object("workspace_ids", workspaceIDs)));
}

auto workspacePeople(const OrchestratorClient& client, std::string id) -> Async<Result<WorkspacePeople>> {
  auto body = co_await client.orgRequest("GET", workstationPath(id) + "/people");
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return decoded<WorkspacePeople>(*body);
}

auto setWorkspacePeople(const OrchestratorClient& client, std::string id, std::vector<std::string> subs)
    -> Async<Done> {
  auto body = co_await client.orgRequest("PUT", workstationPath(id) + "/people", object("subs", subs));
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return Done{};
}

}  // namespace quarro::app::org_api
