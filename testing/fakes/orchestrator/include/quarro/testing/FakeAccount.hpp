// The account routes of a fake orchestrator region that an account's deletion calls: the workspace list
// (GET /v1/workstations) and deleting a workspace (DELETE /v1/workstations/{id}) over a list of its own,
// and deleting the account (DELETE /v1/account). Each region of a test gets one.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "quarro/testing/FakeOrchestrator.hpp"

namespace quarro::testing {

class FakeAccount {
 public:
  // Installs the routes on `fake` (replacing its built-in workspace list), which must outlive this object.
  explicit FakeAccount(FakeOrchestrator& fake);
  ~FakeAccount();
  FakeAccount(const FakeAccount&) = delete;
  FakeAccount& operator=(const FakeAccount&) = delete;

  // A workspace in the list's JSON form ("id", "name", "status", "region", "org").
  void addWorkstation(nlohmann::json workstation);
  nlohmann::json workstations() const;
  bool accountDeleted() const;
  // The next `times` requests to the route ("GET /v1/workstations", "DELETE /v1/workstations/{id}" with the
  // id, "DELETE /v1/account") are answered with this status instead.
  void refuse(std::string method, std::string path, int status, int times = 1);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quarro::testing
