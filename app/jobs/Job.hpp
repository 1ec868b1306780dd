// One job submitted to a machine of a workspace.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "jobs/JobStatus.hpp"
#include "models/JsonValue.hpp"

namespace quarro::app {

struct Job {
  std::string id;
  std::string machineId;
  std::string machineName;
  std::string command;
  std::string status;
  std::optional<std::int64_t> exitCode;
  std::optional<std::string> reason;
  std::optional<std::string> queuedAt;
  std::optional<std::string> startedAt;
  std::optional<std::string> endedAt;
  std::int64_t runningSeconds = 0;

  std::optional<JobStatus> statusValue() const { return jobStatus(status); }
  // The state text of the jobs table ("Failed · exit 137", say).
  std::string stateLabel() const;
  // The run time text of the jobs table ("1h 30m", say).
  std::string ranFor() const;

  static json::Decoded<Job> fromJson(const json::Json& j);
  json::Json toJson() const;
};

}  // namespace quarro::app
