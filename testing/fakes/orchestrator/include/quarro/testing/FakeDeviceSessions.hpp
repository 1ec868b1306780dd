// The signed-in devices routes of a fake orchestrator region: GET /v1/sessions lists them, DELETE
// /v1/sessions/{id} ends one, POST /v1/sessions/signout-all ends them all. A test seeds and reads the list.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "quarro/testing/FakeOrchestrator.hpp"

namespace quarro::testing {

class FakeDeviceSessions {
 public:
  // Installs the routes on `fake`, which must outlive this object.
  explicit FakeDeviceSessions(FakeOrchestrator& fake);
  ~FakeDeviceSessions();
  FakeDeviceSessions(const FakeDeviceSessions&) = delete;
  FakeDeviceSessions& operator=(const FakeDeviceSessions&) = delete;

  // One device in the list's JSON form ("id", "label", "platform", "last_seen", "current").
  void add(nlohmann::json session);
  nlohmann::json sessions() const;
  // The next `times` requests of the method to a path of these routes get this status instead.
  void refuse(std::string method, int status, int times = 1);
  // The next request of the method is answered only after this wait.
  void delay(std::string method, std::chrono::milliseconds by);
  // The next request of the method is answered only once the gate returned is released.
  std::shared_ptr<ReplyGate> hold(std::string method);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quarro::testing
