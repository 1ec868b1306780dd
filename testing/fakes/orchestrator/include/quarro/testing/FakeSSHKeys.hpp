// The account's SSH key routes of a fake orchestrator region: GET /v1/account/ssh-keys lists them, POST adds
// one ({"label","public_key"}; 409 with an "error" text when the same key material is already there) and
// DELETE /v1/account/ssh-keys/{id} removes every key with that id. A test seeds and reads the list.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "quarro/testing/FakeOrchestrator.hpp"

namespace quarro::testing {

class FakeSSHKeys {
 public:
  // Installs the routes on `fake`, which must outlive this object.
  explicit FakeSSHKeys(FakeOrchestrator& fake);
  ~FakeSSHKeys();
  FakeSSHKeys(const FakeSSHKeys&) = delete;
  FakeSSHKeys& operator=(const FakeSSHKeys&) = delete;

  // One key in the list's JSON form ("id", "label", "fingerprint", "key_type", "created_at").
  void add(nlohmann::json key);
  nlohmann::json keys() const;
  // The "created_at" of keys added through the POST route from now on.
  void setNow(std::string timestamp);
  // The next `times` requests of the method get this status (and this body, when given) instead.
  void refuse(std::string method, int status, int times = 1, std::optional<std::string> body = {});
  // The next request of the method is answered only after this wait.
  void delay(std::string method, std::chrono::milliseconds by);
  // The next request of the method is answered only once the gate returned is released.
  std::shared_ptr<ReplyGate> hold(std::string method);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quarro::testing
