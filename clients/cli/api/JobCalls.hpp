// A job run on a machine of a workspace, its reading from JSON and the orchestrator's job calls; the
// commands and the MCP tools share them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/Records.hpp"
#include "support/Context.hpp"

namespace quarro::cli {

struct Job {
  std::string id;
  std::string machineId;
  std::string machineName;
  std::string command;
  std::string after;
  std::string status;
  std::optional<std::int64_t> exitCode;
  std::string reason;
  std::int64_t runningSeconds = 0;

  bool done() const { return status == "failed" || status == "succeeded" || status == "canceled"; }
};

Job jobFromJson(const nlohmann::json& j);

Result<std::vector<Job>> listJobs(const Context& ctx, const Workstation& ws);
Result<Job> getJob(const Context& ctx, const std::string& jobId, const Workstation& ws);
Result<Job> submitJob(const Context& ctx, const std::string& machine, const std::string& command,
                      const std::string& stdinText, const std::string& after, const Workstation& ws);
Status cancelJob(const Context& ctx, const std::string& jobId, const Workstation& ws);

}  // namespace quarro::cli
