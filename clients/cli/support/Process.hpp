// Child processes of the tool: run one to its end with captured output, or start one and let it go.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "support/Error.hpp"

namespace quarro::cli {

struct ProcessOutcome {
  bool exited = false;  // ended by itself (else by a signal)
  int status = 0;       // exit status when exited
  std::string out;
  std::string err;
};

// Runs the program with the arguments, standard input empty; waits and collects both outputs.
Result<ProcessOutcome> runProcess(const std::string& program, const std::vector<std::string>& args);

// Starts the program with the arguments and does not wait for it.
Status startProcess(const std::string& program, const std::vector<std::string>& args);

// Starts the program at the path, its argv[0] being `name`, with default signal handling and an unblocked
// signal mask whatever the tool set for itself; `actions` may be null.
Result<pid_t> spawnProgram(const std::string& path, const std::string& name,
                           const std::vector<std::string>& args, const posix_spawn_file_actions_t* actions);

// The program's path as found on PATH; empty when not found.
std::string findOnPath(const std::string& name);

}  // namespace quarro::cli
