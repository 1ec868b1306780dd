// Organization commands: people, invitations, roles, workspace access and ownership, and their calls.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/OrgCalls.hpp"
#include "api/OrgInUse.hpp"
#include "api/Records.hpp"
#include "support/Context.hpp"

namespace quarro::cli {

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
