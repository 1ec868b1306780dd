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

// How a child process ended.
struct ChildEnd {
  bool exited = false;
  int status = 0;  // exit status, or the signal number when !exited
  bool ok() const { return exited && status == 0; }
  // "exit status 2" or "signal: killed".
  std::string text() const;
};

struct Child {
  pid_t pid = -1;
  int outFd = -1;  // read end of the child's standard output when piped, else -1
};

// Starts a program found on PATH with standard input empty and standard error shared; standard output is
// shared, piped to the caller, or /dev/null.
enum class ChildOutput { inherit, pipe, discard };
Result<Child> startChild(const std::string& program, const std::vector<std::string>& args,
                         ChildOutput output);
// Waits for the child; cancelling the context kills it first.
ChildEnd waitChild(const Context& ctx, pid_t pid);
// Non-blocking: true when the child has ended (its end is stored).
bool childEnded(pid_t pid, ChildEnd& end);
void killChild(pid_t pid);

}  // namespace quarro::cli
