// Everything a finished child wrote, and how it ended.
#pragma once

#include <string>

#include "quarro/platform/process/ExitStatus.hpp"

namespace quarro::platform::process {

struct ProcessOutput {
  ExitStatus status;
  std::string standardOutput;
  std::string standardError;
};

}  // namespace quarro::platform::process
