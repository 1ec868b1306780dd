// The billing routes of a fake orchestrator region: the billing overview per organization, a workspace's
// billing (501 when none is seeded), the workspace budget, the spend cap and a payer's details, over JSON
// state a test seeds and reads back. Saves change the seeded state.
// Install it after FakeOrgs: its overview route replaces that one.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "quarro/testing/FakeOrchestrator.hpp"

namespace quarro::testing {

class FakeBilling {
 public:
  explicit FakeBilling(FakeOrchestrator& fake);
  ~FakeBilling();
  FakeBilling(const FakeBilling&) = delete;
  FakeBilling& operator=(const FakeBilling&) = delete;

  // The overview GET /v1/billing/overview?org=<id> answers ("" for the request without an organization);
  // 404 for an organization without one.
  void setOverview(const std::string& orgId, nlohmann::json overview);
  void setWorkspaceBilling(const std::string& workspaceId, nlohmann::json billing);

  void refuse(std::string method, std::string pattern, int status, std::string body = {}, int times = 1);
  void delay(std::string method, std::string pattern, std::chrono::milliseconds by, int times = 1);

  nlohmann::json overview(const std::string& orgId) const;
  nlohmann::json workspaceBilling(const std::string& workspaceId) const;
  // The bodies of every budget, spend-cap and details PUT, in order, with "target" (workspace, organization
  // or payer id) added.
  std::vector<nlohmann::json> budgetSaves() const;
  std::vector<nlohmann::json> spendCapSaves() const;
  std::vector<nlohmann::json> detailsSaves() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quarro::testing
