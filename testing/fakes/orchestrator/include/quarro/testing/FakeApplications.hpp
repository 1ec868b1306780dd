// The orchestrator's application and environment routes inside workspaces, over state a test seeds: the
// catalogue, each workspace's applications (or 501 for a workspace that cannot run them), the operation
// queue with start, read and cancel, probe, the setup flag, saved environment versions and saving a new one,
// and the machine list with attaching a machine.
// Refusals and delays are scripted per method and path pattern ("*" stands for one segment).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "quarro/testing/FakeOrchestrator.hpp"

namespace quarro::testing {

class FakeApplications {
 public:
  // Installs the routes; they keep their state, so the orchestrator may outlive this object.
  explicit FakeApplications(FakeOrchestrator& orchestrator);

  void setCatalog(nlohmann::json catalog);
  // The workspace's applications answer as the orchestrator sends it; started operations join its
  // "operations" list and cancelled ones leave it.
  void setApplications(const std::string& workspace, nlohmann::json applications);
  nlohmann::json applications(const std::string& workspace) const;
  // Applications reads of the workspace answer 501.
  void setUnsupported(const std::string& workspace);
  // Empties the queue: every queued operation ends with `status` and becomes "last_operation".
  void finishQueue(const std::string& workspace, const std::string& status = "done");
  // An operation GET /…/operations/ID answers (with its log).
  void addOperation(const std::string& workspace, nlohmann::json operation);

  // {"versions": [...], "retention": ..., "current": ...}; a save appends an unfinished version.
  void setEnvironment(const std::string& workspace, nlohmann::json environment);
  nlohmann::json environment(const std::string& workspace) const;
  void completeVersion(const std::string& workspace, std::int64_t version);
  void dropVersion(const std::string& workspace, std::int64_t version);

  // {"machines": [...], "limit": ...}; an attach appends a provisioning machine on the asked version.
  void setMachines(const std::string& workspace, nlohmann::json machines);
  std::vector<nlohmann::json> attached() const;

  // The next `times` requests (every one when negative) of that method and path get this answer.
  void refuse(std::string method, std::string pattern, int status, std::string body = "", int times = -1);
  void delay(std::string method, std::string pattern, std::chrono::milliseconds by, int times = -1);

  // Bodies of the operation starts, in order.
  std::vector<nlohmann::json> started() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace quarro::testing
