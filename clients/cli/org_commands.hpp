// Organization commands: people, invitations, roles, workspace access and ownership, and their calls.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "context.hpp"
#include "org.hpp"
#include "records.hpp"

namespace quarro::cli {

// Calls that read an organization give back plain value structs, which the two FromJson functions
// build from JSON, while calls that only change something give a Status. A function that takes a
// Context reports failure in its return value. The calls address a person by sub and a workspace
// by id, so an email goes through personByEmail, over a list the caller already holds, and
// workspace names go through orgWorkspaceIDs.
struct WorkspaceRef {
  std::string id;
  std::string name;
};

struct PersonView {
  std::string sub, name, email, role;
  bool you = false;
  // Kept apart from the list below, so that access to everything and an empty list are two
  // different states.
  bool everyWorkspace = false;
  std::vector<WorkspaceRef> workspaces;
  bool signupCreator = false;
};

// There is an id and an email but no sub, so the calls that take a sub cannot be given an
// invitation.
struct InvitationView {
  std::string id, email, role;
  std::vector<WorkspaceRef> workspaces;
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

// Returns a bare view, not a Result, so trouble with the JSON cannot come back as an Error value.
PeopleView peopleViewFromJson(const nlohmann::json& j);
InvitationView invitationViewFromJson(const nlohmann::json& j);

Result<OrgView> createOrg(const Context& ctx, const std::string& name);
Result<PeopleView> listPeople(const Context& ctx, const std::string& orgID);
Result<InvitationView> inviteToOrg(const Context& ctx, const std::string& orgID, const std::string& email,
                                   const std::string& role, const std::vector<std::string>& workspaceIDs);
Status removeFromOrg(const Context& ctx, const std::string& orgID, const std::string& sub);
Status setOrgRole(const Context& ctx, const std::string& orgID, const std::string& sub,
                  const std::string& role);
// Takes a single list with no add or remove part, which is the form accessAfter returns.
Status setPersonWorkspaces(const Context& ctx, const std::string& orgID, const std::string& sub,
                           const std::vector<std::string>& workspaceIDs);
Status transferOrg(const Context& ctx, const std::string& orgID, const std::string& sub);

Result<PersonView> personByEmail(const std::vector<PersonView>& people, const OrgView& org,
                                 const std::string& email);
struct OrgWorkspaceIDs {
  std::vector<std::string> ids;
  std::map<std::string, std::string> names;  // every workspace of the organization, id to name
};
Result<OrgWorkspaceIDs> orgWorkspaceIDs(const Context& ctx, const OrgView& org,
                                        const std::vector<std::string>& names);
std::string refNames(const std::vector<WorkspaceRef>& workspaces, const std::string& role);
std::vector<std::string> accessAfter(const std::vector<WorkspaceRef>& current,
                                     const std::vector<std::string>& add,
                                     const std::vector<std::string>& remove);
// The text as one word a shell reads back unchanged.
std::string shellWord(const std::string& text);
std::string personName(const PersonView& p);
std::string orgUsage();

}  // namespace quarro::cli
