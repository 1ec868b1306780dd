// Runs the tool on its arguments and returns the process exit status.
#pragma once

namespace quarro::cli {

int runMain(int argc, char** argv);

}  // namespace quarro::cli
