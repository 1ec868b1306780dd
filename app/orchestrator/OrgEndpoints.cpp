// The organization operations of OrchestratorClient, and the deletion of the account.
// g++ 12 warns wrongly about the frames of Asio coroutines at -O2.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "orchestrator/OrgEndpoints.hpp"
#include "orchestrator/ClientSupport.hpp"

namespace quarro::app {
namespace {

using namespace client_support;

// Escaping keeps the id inside one segment: "a/b" gives "/v1/orgs/a%2Fb", so a suffix such as
// "/leave" still lands on the right resource.
std::string orgPath(std::string_view id) {
  return "/v1/orgs/" + segment(id);
}

// For operations whose answer carries nothing the caller needs: the error is copied through and a
// successful body is discarded unread, so a malformed one cannot fail the operation.
std::expected<void, ClientError> dropped(const std::expected<std::string, ClientError>& body) {
  if (!body) return std::unexpected(body.error());
  return {};
}

}  // namespace

// The reads here share this shape: a refused or failed request returns its own error, and only a
// successful body reaches the decoder, whose result is returned as it is.
auto OrchestratorClient::orgs() const -> Async<Result<OrgList>> {
  auto body = co_await orgRequest("GET", "/v1/orgs");
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return decoded<OrgList>(*body);
}

auto OrchestratorClient::createOrg(std::string name) const -> Async<Result<Org>> {
  auto body = co_await orgRequest("POST", "/v1/orgs", object("name", name));
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return decoded<Org>(*body);
}

// The strings are taken by value so that the coroutine's frame owns them while the request is in
// flight. The client itself is only referred to and has to outlive the await.
auto OrchestratorClient::renameOrg(std::string id, std::string name) const -> Async<Done> {
  co_return dropped(co_await orgRequest("PATCH", orgPath(id), object("name", name)));
}

// The typed name travels in the body of the DELETE. It is not compared with the organization's
// name here, so a mismatch is not caught before sending.
auto OrchestratorClient::deleteOrg(std::string id, std::string typedName) const -> Async<Done> {
  co_return dropped(co_await orgRequest("DELETE", orgPath(id), object("name", typedName)));
}

auto OrchestratorClient::leaveOrg(std::string id) const -> Async<Done> {
  co_return dropped(co_await orgRequest("POST", orgPath(id) + "/leave"));
}

// The value of "to" is sent unchanged in the body, where it needs JSON escaping and not the
// percent-encoding used for the path.
auto OrchestratorClient::transferOrg(std::string id, std::string to) const -> Async<Done> {
  co_return dropped(co_await orgRequest("POST", orgPath(id) + "/transfer", object("to", to)));
}

auto OrchestratorClient::people(std::string orgId) const -> Async<Result<OrgPeople>> {
  auto body = co_await orgRequest("GET", orgPath(orgId) + "/people");
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return decoded<OrgPeople>(*body);
}

// Role and workspaces are sent together as given; no rule between them is checked here, and an
// empty workspace list does not stop the invitation.
auto OrchestratorClient::invite(std::string orgId, std::string email, OrgRole role,
                                std::vector<std::string> workspaceIDs) const -> Async<Done> {
  json::Json body =
      object("email", email, "role", std::string(rawValue(role)), "workspace_ids", workspaceIDs);
  co_return dropped(co_await orgRequest("POST", orgPath(orgId) + "/invitations", std::move(body)));
}

// Each id is escaped by itself and the slashes between them are literal, so neither id can shift
// the other's place in the path.
auto OrchestratorClient::resendInvitation(std::string orgId, std::string invitationId) const -> Async<Done> {
  co_return dropped(
      co_await orgRequest("POST", orgPath(orgId) + "/invitations/" + segment(invitationId) + "/resend"));
}

auto OrchestratorClient::revokeInvitation(std::string orgId, std::string invitationId) const -> Async<Done> {
  co_return dropped(co_await orgRequest("DELETE", orgPath(orgId) + "/invitations/" + segment(invitationId)));
}

// The person is addressed by the sub value within the organization's path, as in the two setters
// below, so all three need the same identifier.
auto OrchestratorClient::removePerson(std::string orgId, std::string sub) const -> Async<Done> {
  co_return dropped(co_await orgRequest("DELETE", orgPath(orgId) + "/people/" + segment(sub)));
}

// The role goes as its raw text, the same form invite uses, under a "/role" path of its own, so
// the person's workspaces are not part of this request.
auto OrchestratorClient::setRole(std::string orgId, std::string sub, OrgRole role) const -> Async<Done> {
  json::Json body = object("role", std::string(rawValue(role)));
  co_return dropped(
      co_await orgRequest("PUT", orgPath(orgId) + "/people/" + segment(sub) + "/role", std::move(body)));
}

// The body is one plain list with no marks for adding or removing, so pass the full set the person
// should have, not just the changes.
auto OrchestratorClient::setPersonWorkspaces(std::string orgId, std::string sub,
                                             std::vector<std::string> workspaceIDs) const -> Async<Done> {
  co_return dropped(co_await orgRequest("PUT", orgPath(orgId) + "/people/" + segment(sub) + "/workspaces",
                                        object("workspace_ids", workspaceIDs)));
}

// The path holds no id and the method takes none, so the account is decided by whichever token the
// client's provider supplies.
auto OrchestratorClient::deleteAccount() const -> Async<Done> {
  co_return dropped(co_await orgRequest("DELETE", "/v1/account"));
}

}  // namespace quarro::app
