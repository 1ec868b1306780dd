// The people and invitations of an organization, their reading from JSON, and the orchestrator's
// organization calls; the commands and the MCP tools share them.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/OrgInUse.hpp"
#include "api/Records.hpp"
#include "support/Context.hpp"

namespace quarro::cli {

// Holds the records that people and invitation replies are read into, and declares the calls that
// use them. A PeopleView gathers the persons and the invitations, and both refer to workspaces by
// id and name. Creating, listing and inviting return a record, while the other changes return only
// a Status.
struct WorkspaceRef {
  std::string id;
  std::string name;
};

// peopleViewFromJson fills this by position, so a field added or moved here must be matched there.
struct PersonView {
  std::string sub, name, email, role;
  bool you = false;
  bool everyWorkspace = false;
  std::vector<WorkspaceRef> workspaces;
  bool signupCreator = false;
};

struct InvitationView {
  std::string id, email, role;
  std::vector<WorkspaceRef> workspaces;
  // Its strings are empty when the reply has no invited_by object.
  PersonRef invitedBy;
  std::string invitedVia;
  std::string expiresAt;
  std::string state;
};

struct PeopleView {
  std::string role;
  std::vector<PersonView> people;
  std::vector<InvitationView> invitations;
};

// Neither reader reports an error: JSON of the wrong shape gives empty strings and lists.
PeopleView peopleViewFromJson(const nlohmann::json& j);
InvitationView invitationViewFromJson(const nlohmann::json& j);

Result<OrgView> createOrg(const Context& ctx, const std::string& name);
Result<PeopleView> listPeople(const Context& ctx, const std::string& orgId);
Result<InvitationView> inviteToOrg(const Context& ctx, const std::string& orgId, const std::string& email,
                                   const std::string& role, const std::vector<std::string>& workspaceIDs);
Status removeFromOrg(const Context& ctx, const std::string& orgId, const std::string& sub);
Status setOrgRole(const Context& ctx, const std::string& orgId, const std::string& sub,
                  const std::string& role);
Status setPersonWorkspaces(const Context& ctx, const std::string& orgId, const std::string& sub,
                           const std::vector<std::string>& workspaceIDs);
// Here sub is the person who receives the organization.
Status transferOrg(const Context& ctx, const std::string& orgId, const std::string& sub);

}  // namespace quarro::cli
