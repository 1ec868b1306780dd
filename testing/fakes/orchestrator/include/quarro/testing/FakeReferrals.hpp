// The referral overview of a fake orchestrator region: GET /v1/referrals answers the body a test set (raw
// text, so tests can send malformed ones), 501 until one is set, as a service without referrals does.
// Refusals are scripted with refuse(); a missing bearer token gets 401 from the fake itself.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "quarro/testing/FakeOrchestrator.hpp"

namespace quarro::testing {

class FakeReferrals {
 public:
  // Installs the route on `fake`, which must outlive this object.
  explicit FakeReferrals(FakeOrchestrator& fake);
  ~FakeReferrals();
  FakeReferrals(const FakeReferrals&) = delete;
  FakeReferrals& operator=(const FakeReferrals&) = delete;

  void setOverview(std::string body);
  // The next `times` requests get this status and body instead (all of them while negative).
  void refuse(int status, std::string body = {}, int times = 1);
  // Every answer waits this long first.
  void delay(std::chrono::milliseconds by);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quarro::testing
