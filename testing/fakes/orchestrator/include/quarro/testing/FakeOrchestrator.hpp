// A fake orchestrator region on 127.0.0.1: a health check, the workspace list and detail from
// workspaces a test adds, bearer-token checks, and any other route scripted by the test.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarro/testing/FakeHttpServer.hpp"

namespace quarro::testing {

class FakeOrchestrator {
 public:
  struct Options {
    std::string region = "us-east-1";
    bool tls = false;
    std::optional<TestCertificates> certificates;  // required when tls
  };
  FakeOrchestrator();
  explicit FakeOrchestrator(Options options);
  ~FakeOrchestrator();
  FakeOrchestrator(const FakeOrchestrator&) = delete;
  FakeOrchestrator& operator=(const FakeOrchestrator&) = delete;

  void start();
  void stop();
  std::string baseUrl() const;
  const std::string& region() const;

  // GET /healthz: 200 {"status":"ok","region":...} after `delay`; `drop` closes the connection instead.
  void setHealth(std::chrono::milliseconds delay, int status = 200, bool drop = false);

  // Requests whose "Authorization" is not "Bearer " + token get 401 {"error":"unauthorized"}.
  // Without a token every request is let through.
  void requireToken(std::string token);
  // False when a token is required and the request does not carry it (for routes added from outside).
  bool acceptsToken(const RecordedRequest& request) const;

  // Workspaces (JSON objects in the orchestrator's form) that GET /v1/workstations lists and
  // GET /v1/workstations/{id} answers as {"workstation": ...}.
  void addWorkstation(std::string workstationJson);

  // Any other route; it wins over a built-in one of the same path.
  void route(std::string method, std::string pattern, Reply reply);
  void route(std::string method, std::string pattern, Handler handler);

  // The usage-event posts (POST /v1/events, answered 202 after the token check) in the order received.
  std::vector<RecordedRequest> eventPosts() const;

  std::vector<RecordedRequest> requests() const;
  void clearRequests();
  FakeHttpServer& server();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarro::testing
