// The job record and the orchestrator's job calls.
#include "api/JobCalls.hpp"

#include "quarro/platform/net/Http.hpp"

#include "api/OrchestratorApi.hpp"

namespace quarro::cli {

namespace {

// Submits, lists, reads and cancels jobs through the orchestrator's HTTP interface. A job is
// created under the path of a machine, while listing, reading and cancelling address it through
// the workspace alone. The calls that return jobs build them with jobFromJson, so one reader
// serves both the list and the single replies.
std::string jobsPath(const Workstation& ws) {
  return "/v1/workspaces/" + pathSegment(ws.id) + "/jobs";
}

}  // namespace

Job jobFromJson(const nlohmann::json& j) {
  Job job;
  job.id = jsonString(j, "id");
  job.machineId = jsonString(j, "machine_id");
  job.machineName = jsonString(j, "machine_name");
  job.command = jsonString(j, "command");
  job.after = jsonString(j, "after");
  job.status = jsonString(j, "status");
  // A missing exit code leaves the optional empty, which keeps a job without a code apart from one
  // that ended with 0.
  if (j.is_object() && j.contains("exit_code")) job.exitCode = jsonInteger(j["exit_code"]);
  job.reason = jsonString(j, "reason");
  job.runningSeconds = jsonInt(j, "running_seconds");
  return job;
}

Result<std::vector<Job>> listJobs(const Context& ctx, const Workstation& ws) {
  nlohmann::json out;
  if (auto r = callBody(ctx, "GET", apiBaseFor(ws.region), jobsPath(ws), nullptr, &out); !r)
    return fail(r.error());
  std::vector<Job> jobs;
  // A reply without a jobs array counts as no jobs.
  if (out.is_object() && out.contains("jobs") && out["jobs"].is_array()) {
    for (const auto& j : out["jobs"]) jobs.push_back(jobFromJson(j));
  }
  return jobs;
}

Result<Job> getJob(const Context& ctx, const std::string& jobId, const Workstation& ws) {
  nlohmann::json out;
  std::string path = "/v1/workspaces/" + pathSegment(ws.id) + "/jobs/" + pathSegment(jobId);
  if (auto r = callBody(ctx, "GET", apiBaseFor(ws.region), path, nullptr, &out); !r) return fail(r.error());
  return jobFromJson(out);
}

Result<Job> submitJob(const Context& ctx, const std::string& machine, const std::string& command,
                      const std::string& stdinText, const std::string& after, const Workstation& ws) {
  nlohmann::json body = {{"command", command}};
  // Empty input and an empty after are left out, so the body then holds just the command.
  if (!stdinText.empty()) body["stdin"] = stdinText;
  if (!after.empty()) body["after"] = after;
  nlohmann::json out;
  std::string path = "/v1/workspaces/" + pathSegment(ws.id) + "/machines/" + pathSegment(machine) + "/jobs";
  if (auto r = callBody(ctx, "POST", apiBaseFor(ws.region), path, &body, &out); !r) return fail(r.error());
  return jobFromJson(out);
}

Status cancelJob(const Context& ctx, const std::string& jobId, const Workstation& ws) {
  // No reply is read, so success says that the request was accepted, not that the job has stopped;
  // getJob shows its status.
  return callBody(ctx, "POST", apiBaseFor(ws.region), jobsPath(ws) + "/" + pathSegment(jobId) + "/cancel",
                  nullptr, nullptr);
}

}  // namespace quarro::cli
