// The machine and job routes of a fake orchestrator region, inside each workspace: the machine list with its
// limit and current environment, the jobs, the environment versions, pause, resume, delete, attach, job
// submission and stopping, over JSON state a test seeds and reads back. Refusals are scripted per action.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "quarro/testing/FakeOrchestrator.hpp"

namespace quarro::testing {

class FakeMachines {
 public:
  // Installs the routes; they keep the state they need, so the orchestrator may outlive this object.
  explicit FakeMachines(FakeOrchestrator& fake);

  // A machine in the list's form: {"machine": {...}, "runtime": ..., "env_state": ..., "wait_until": ...}.
  void addMachine(const std::string& workspace, nlohmann::json machineView);
  // The workspace is deleted: every later request about it answers 404.
  void removeWorkspace(const std::string& workspace);
  // The service finishing a delete on its own.
  void removeMachine(const std::string& workspace, const std::string& name);
  void setLimit(const std::string& workspace, int limit);
  void setCurrentEnv(const std::string& workspace, int version);
  void addJob(const std::string& workspace, nlohmann::json job);
  void setEnvironment(const std::string& workspace, nlohmann::json envList);
  // The workspace's machines in the list's form, in list order.
  std::vector<nlohmann::json> machines(const std::string& workspace) const;
  // Puts this view in the named machine's place; false when the workspace has no such machine.
  bool replaceMachine(const std::string& workspace, const std::string& name, nlohmann::json machineView);
  // Runs before each read of a workspace's machine list is answered (on the server's thread, so it may
  // change the state the read then answers with).
  void onMachinesRead(std::function<void(const std::string& workspace)> hook);
  // The workspace's jobs, newest first, and putting this job in the place of the one with its id.
  std::vector<nlohmann::json> jobs(const std::string& workspace) const;
  bool replaceJob(const std::string& workspace, nlohmann::json job);
  // Runs before each read of a workspace's jobs is answered, as onMachinesRead.
  void onJobsRead(std::function<void(const std::string& workspace)> hook);
  // The status of a named machine; the empty text when there is none.
  std::string status(const std::string& workspace, const std::string& machine) const;

  // Actions: "machines", "jobs", "environment" (the reads), "pause", "resume", "delete", "attach", "submit",
  // "cancel". The next `times` requests of the action answer with this status and body instead (every one
  // while `times` is negative).
  void refuse(std::string action, int status, std::string body = {}, int times = 1);
  // Replies of the action wait this long first.
  void delay(std::string action, std::chrono::milliseconds wait);

  // What was asked, in order: "pause WS NAME", "resume WS NAME", "delete WS NAME",
  // "attach WS NAME SIZE [VERSION]", "submit WS NAME COMMAND", "cancel WS JOB", "read WS".
  std::vector<std::string> events() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace quarro::testing
