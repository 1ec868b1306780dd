// A fake user pool on 127.0.0.1 over TLS: one POST endpoint "/" that dispatches on "X-Amz-Target", acts on
// the user an access token belongs to and refuses as the service does ("__type" and "message" in a 400).
// Authenticator codes are checked for real (time-based, 30-second steps, one step either side).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarro/testing/FakeHttpServer.hpp"

namespace quarro::testing {

class FakeUserPool {
 public:
  struct Options {
    TestCertificates certificates;
  };
  struct User {
    std::string sub;
    std::string email;
    std::string name;
    std::string password;
  };

  explicit FakeUserPool(Options options);
  ~FakeUserPool();
  FakeUserPool(const FakeUserPool&) = delete;
  FakeUserPool& operator=(const FakeUserPool&) = delete;

  void start();
  // "https://127.0.0.1:PORT/".
  std::string endpoint() const;

  // A user signed in with this access token.
  void addUser(std::string accessToken, User user);

  // The user's attribute ("name", "email", "picture", ...), none when unset or the user is gone.
  std::optional<std::string> attribute(const std::string& accessToken, const std::string& name) const;
  std::optional<std::string> password(const std::string& accessToken) const;
  bool mfaEnabled(const std::string& accessToken) const;
  // The authenticator secret handed out and not yet verified.
  std::optional<std::string> pendingSecret(const std::string& accessToken) const;
  // The code mailed to the pending new address, and making it expire.
  std::optional<std::string> emailCode(const std::string& accessToken) const;
  void expireEmailCode(const std::string& accessToken);
  bool userExists(const std::string& accessToken) const;

  // The next `times` calls of the target (e.g. "GetUser") are answered with this status and body instead.
  void refuse(std::string target, int status, std::string body, int times = 1);
  // The next call of the target is answered only after this wait.
  void delay(std::string target, std::chrono::milliseconds by);
  // The next call of the target is answered only once the gate returned is released.
  std::shared_ptr<ReplyGate> hold(std::string target);
  // The next call of the target gets no reply: the connection is dropped.
  void drop(std::string target);

  // The time-based code of a base32 secret at `at` (six digits, SHA-1).
  static std::string totp(const std::string& secretBase32, std::chrono::system_clock::time_point at);

  std::vector<RecordedRequest> requests() const;
  // The targets called, in order (without the service prefix).
  std::vector<std::string> targets() const;
  FakeHttpServer& server();

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::unique_ptr<FakeHttpServer> server_;
};

}  // namespace quarro::testing
