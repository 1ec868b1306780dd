// Running a job: the job record, the two job calls run uses, the argument grammar and the wait for the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/JobCalls.hpp"
#include "api/Records.hpp"
#include "support/Context.hpp"

namespace quarro::cli {

struct RunArgs {
  std::string command;
  std::string machine;
  std::string size;
  std::string name;
  std::int64_t disk = 0;
  bool detach = false;
  std::string workspace;
  std::string after;
};

Result<RunArgs> parseRunArgs(const std::vector<std::string>& args);
// A whole number of GB for --disk, or the error naming the value.
Result<std::int64_t> parseDiskGb(const std::string& text);
std::string generatedMachineName();
// A job's running time as 45s, 1m30s or 1h0m5s.
std::string jobDuration(std::int64_t seconds);
// Prints how the finished job ended; a non-zero exit becomes a job-exit error.
Status reportJobOutcome(const Job& job);
// True for a refusal that polling again cannot change: signed out, or the thing is gone.
bool refusalIsFinal(const Error& err);

}  // namespace quarro::cli
