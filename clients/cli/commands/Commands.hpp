// Handlers of the commands whose own areas dispatch their sub-commands.
#pragma once

#include <string>
#include <vector>

#include "support/Context.hpp"

namespace quarro::cli {

using Words = std::vector<std::string>;

// Gives these command areas one handler signature, so the dispatcher can keep them in a single
// table: each takes the run's context and the words after its own name, and hands failure back as
// a Status instead of printing it.
Status machineCommand(const Context& ctx, const Words& words);
Status runCommand(const Context& ctx, const Words& words);
Status jobCommand(const Context& ctx, const Words& words);
Status envCommand(const Context& ctx, const Words& words);
Status appsCommand(const Context& ctx, const Words& words);
Status openCommand(const Context& ctx, const Words& words);
Status spendCommand(const Context& ctx, const Words& words);
Status invoicesCommand(const Context& ctx, const Words& words);
Status orgCommand(const Context& ctx, const Words& words);
Status mcpCommand(const Context& ctx, const Words& words);

}  // namespace quarro::cli
