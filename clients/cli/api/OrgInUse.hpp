// The organization in use: the global --org option, the saved preference and the account's default.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/Records.hpp"
#include "support/Context.hpp"

namespace quarro::cli {

struct PersonRef {
  std::string sub;
  std::string name;
  std::string email;
};

struct OrgView {
  std::string id;
  std::string name;
  std::string role;
  bool signup = false;
  std::vector<PersonRef> owners;
  std::int64_t workspaces = 0;
  std::int64_t people = 0;
};

struct OrgList {
  std::vector<OrgView> orgs;
  std::string defaultOrgId;
};

struct OrgPreference {
  std::string id;
  std::string name;
};

struct ExtractedOrg {
  std::vector<std::string> args;
  std::string value;
};

// The process-wide --org value, set once before any command.
const std::string& orgFlag();
void setOrgFlag(std::string value);

Result<ExtractedOrg> extractOrgFlag(const std::vector<std::string>& args);
Result<std::string> orgPreferencePath();
std::optional<OrgPreference> loadOrgPreference();
Status saveOrgPreference(const std::string& id, const std::string& name);
Status clearOrgPreference();
void forgetTransferredOwnOrg(const OrgView& org);

// One organization as the list and the create reply write it.
OrgView orgViewFromJson(const nlohmann::json& j);
Result<OrgList> listOrgs(const Context& ctx);
Result<const OrgView*> pickOrg(const OrgList& list, const std::string& text);

struct CurrentOrg {
  OrgView org;
  OrgList list;
};
Result<CurrentOrg> currentOrg(const Context& ctx);
Result<std::string> billingOrgId(const Context& ctx);

struct Scope {
  std::vector<Workstation> workspaces;
  std::string orgAsked;  // the --org value as typed, empty when not given
  std::string scopeName;
  bool fromPreference = false;
};
Scope scopeWorkspaces(const std::vector<Workstation>& all);

}  // namespace quarro::cli
