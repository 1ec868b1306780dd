// The tool's usage text.
#pragma once

#include <string>

namespace quarro::cli {

const std::string& usageText();
void printUsage();

}  // namespace quarro::cli
