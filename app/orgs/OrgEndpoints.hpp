// The organization endpoints: organizations, their people and invitations, and who may use a workspace.
#pragma once

#include <string>
#include <vector>

#include "models/OrgRole.hpp"
#include "orchestrator/OrchestratorClient.hpp"
#include "orgs/Org.hpp"
#include "orgs/OrgList.hpp"
#include "orgs/OrgPeople.hpp"
#include "orgs/WorkspacePeople.hpp"

namespace quarro::app::org_api {

// These aliases take over the client's own coroutine and result types, so a call here is awaited
// and checked just like a direct client request.
template <class T>
using Async = OrchestratorClient::Async<T>;
// Holds either the value or the client's error; test it before reading the value.
template <class T>
using Result = OrchestratorClient::Result<T>;
using Done = OrchestratorClient::Done;

// The functions below are coroutines that keep `client` by reference, so it must outlive the
// awaited call. Strings and lists are taken by value, so the caller's own copies may go away while
// a request is under way.
Async<Result<OrgList>> orgs(const OrchestratorClient& client);
Async<Result<Org>> createOrg(const OrchestratorClient& client, std::string name);
Async<Done> renameOrg(const OrchestratorClient& client, std::string id, std::string name);
// typedName is sent with the request, so pass the text the user entered.
Async<Done> deleteOrg(const OrchestratorClient& client, std::string id, std::string typedName);
Async<Done> leaveOrg(const OrchestratorClient& client, std::string id);
Async<Done> transferOrg(const OrchestratorClient& client, std::string id, std::string to);
Async<Result<OrgPeople>> people(const OrchestratorClient& client, std::string orgId);
// workspaceIDs is sent for owners too; it may be empty.
Async<Done> invite(const OrchestratorClient& client, std::string orgId, std::string email, OrgRole role,
                   std::vector<std::string> workspaceIDs);
Async<Done> resendInvitation(const OrchestratorClient& client, std::string orgId, std::string invitationId);
Async<Done> revokeInvitation(const OrchestratorClient& client, std::string orgId, std::string invitationId);
Async<Done> removePerson(const OrchestratorClient& client, std::string orgId, std::string sub);
Async<Done> setRole(const OrchestratorClient& client, std::string orgId, std::string sub, OrgRole role);
// workspaceIDs is the complete list, not a change to it.
Async<Done> setPersonWorkspaces(const OrchestratorClient& client, std::string orgId, std::string sub,
                                std::vector<std::string> workspaceIDs);
Async<Result<WorkspacePeople>> workspacePeople(const OrchestratorClient& client, std::string id);
// subs is the complete list as well; its entries are person subs, not emails.
Async<Done> setWorkspacePeople(const OrchestratorClient& client, std::string id,
                               std::vector<std::string> subs);

}  // namespace quarro::app::org_api
