// The organization routes of a fake orchestrator region: the organization list, people, invitations, roles,
// workspace access, the per-workspace people and the billing overview, kept as JSON state a test seeds and
// reads back. Refusals are scripted with refuse(); a missing bearer token gets 401 from the fake itself.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "quarro/testing/FakeOrchestrator.hpp"

namespace quarro::testing {

class FakeOrgs {
 public:
  // Installs the routes on `fake`, which must outlive this object.
  explicit FakeOrgs(FakeOrchestrator& fake);
  ~FakeOrgs();
  FakeOrgs(const FakeOrgs&) = delete;
  FakeOrgs& operator=(const FakeOrgs&) = delete;

  // An organization in the list's JSON form ("id", "name", "role", "signup", "owners", "workspaces", ...).
  void addOrg(nlohmann::json org);
  // The organization is gone (deleted elsewhere, or the user was removed): later listings leave it out.
  void removeOrg(const std::string& id);
  void setDefaultOrg(std::string id);
  // A person of an organization in the people listing's form ("sub", "name", "email", "role", "you", ...).
  void addPerson(const std::string& orgId, nlohmann::json person);
  void addInvitation(const std::string& orgId, nlohmann::json invitation);
  // The people of one workspace as GET /v1/workstations/{id}/people answers them.
  void setWorkspacePeople(const std::string& workspaceId, nlohmann::json people);
  void setBillingOverview(nlohmann::json overview);

  // The next request matching method and pattern is answered with this status and body instead (every
  // matching request while `times` is negative).
  void refuse(std::string method, std::string pattern, int status, std::string body = {}, int times = 1);
  // Replies to matching requests wait this long first (the first `times` of them).
  void delay(std::string method, std::string pattern, std::chrono::milliseconds by, int times = 1);

  nlohmann::json orgs() const;
  nlohmann::json people(const std::string& orgId) const;
  nlohmann::json invitations(const std::string& orgId) const;
  nlohmann::json workspacePeople(const std::string& workspaceId) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quarro::testing
