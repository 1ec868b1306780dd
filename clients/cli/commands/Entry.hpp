// The tool's entry: signal handling, the global --org option, dispatch on the first word, exit status.
#pragma once

#include <string>
#include <vector>

#include "support/Context.hpp"

namespace quarro::cli {

// Runs the tool on the process arguments and ends the process with its exit status.
[[noreturn]] void runMain(int argc, char** argv);

Status run(const Context& ctx, const std::vector<std::string>& args);
Status sshCommand(const Context& ctx, const std::vector<std::string>& words);
Status authCommand(const Context& ctx, const std::vector<std::string>& words);
int exitCodeFor(const std::optional<Error>& err);

}  // namespace quarro::cli
