// Job commands: list, logs over ssh with the stored tail as fallback, cancel, and the job e-mail setting;
// plus the ssh child-process helpers that `open` shares.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/JobCalls.hpp"
#include "api/Records.hpp"
#include "commands/RunCommand.hpp"
#include "support/Context.hpp"

namespace quarro::cli {

struct JobLogTail {
  std::string tail;
  bool truncated = false;
  std::int64_t ageSeconds = 0;
  bool final = false;
  bool reachable = false;
};

Result<JobLogTail> fetchJobLog(const Context& ctx, const std::string& jobId, const Workstation& ws);

std::string jobLogPath(const std::string& jobId);
// The text as one single-quoted word for a POSIX shell.
std::string shellArg(const std::string& text);
bool sshConfigKnows(const std::string& path, const std::string& alias);
// One line of at most 48 bytes for tables; a cut never splits a UTF-8 character.
std::string shorten(const std::string& text);
std::string mcpAgePhrase(std::int64_t seconds, bool final);
const std::vector<std::string>& jobEmailSettings();
std::string jobEmailSentence(const std::string& setting);
// Prints the service's stored end of the log; false when there was nothing to print.
bool printStoredJobLog(const Context& ctx, const std::string& jobId, const Workstation& ws);

}  // namespace quarro::cli
