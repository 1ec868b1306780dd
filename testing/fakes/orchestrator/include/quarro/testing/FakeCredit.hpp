// The prepaid-credit route of a fake orchestrator region: GET /v1/orgs/{id}/credit answers the body a test
// set for that organization (raw text, so tests can send malformed bodies), 404 for any other. Refusals
// are scripted with refuse(); a missing bearer token gets 401 from the fake itself.
#pragma once

#include <memory>
#include <string>

#include "quarro/testing/FakeOrchestrator.hpp"

namespace quarro::testing {

class FakeCredit {
 public:
  // Installs the route on `fake`, which must outlive this object.
  explicit FakeCredit(FakeOrchestrator& fake);
  ~FakeCredit();
  FakeCredit(const FakeCredit&) = delete;
  FakeCredit& operator=(const FakeCredit&) = delete;

  // The body answered with 200 for the organization (its id as the client meant it, not encoded).
  void setCredit(const std::string& orgId, std::string body);
  // The next `times` credit requests get this status and body instead (all of them while negative).
  void refuse(int status, std::string body = {}, int times = 1);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quarro::testing
