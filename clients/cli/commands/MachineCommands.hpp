// `quarro machine`: list, sizes, quote, add, disk, pause, resume and rm on a workspace's machines.
#pragma once

#include <string>
#include <vector>

#include "api/Records.hpp"
#include "support/Context.hpp"

namespace quarro::cli {

// The ENV column of the machine table: "v3 (current)", "v3", or "—" when nothing is saved.
std::string machineEnvColumn(const MachineView& m);

}  // namespace quarro::cli
