// The tool's children, started through platform/process: found on PATH, standard input empty, standard error
// shared with the tool, and waited for under the run's context.
#pragma once

#include <string>
#include <vector>

#include "quarro/platform/process/Process.hpp"

#include "support/Context.hpp"
#include "support/Error.hpp"

namespace quarro::cli {

// Starts the program with its standard output connected as asked.
Result<platform::process::Process> startChild(const std::string& program,
                                              const std::vector<std::string>& args,
                                              platform::process::Stdio output);
// Waits for the child to end; cancelling the context kills it first.
platform::process::ExitStatus waitChild(const Context& ctx, platform::process::Process& child);
// "exit status 2", "signal: killed".
std::string exitText(const platform::process::ExitStatus& status);
// Why a program could not be started, in the tool's words.
Error startError(const std::string& program, const platform::process::ProcessError& error);

}  // namespace quarro::cli
