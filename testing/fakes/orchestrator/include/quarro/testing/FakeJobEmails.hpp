// The account's job e-mail setting on a fake orchestrator region: GET /v1/account/job-emails answers
// {"setting": ...}, PUT stores the body's "setting". A test seeds, reads and refuses it.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "quarro/testing/FakeOrchestrator.hpp"

namespace quarro::testing {

class FakeJobEmails {
 public:
  // Installs the routes on `fake`, which must outlive this object.
  explicit FakeJobEmails(FakeOrchestrator& fake);
  ~FakeJobEmails();
  FakeJobEmails(const FakeJobEmails&) = delete;
  FakeJobEmails& operator=(const FakeJobEmails&) = delete;

  void set(std::string setting);
  std::string setting() const;
  // The next `times` requests of the method get this status instead.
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
