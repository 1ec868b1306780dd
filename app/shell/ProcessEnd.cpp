#include "shell/ProcessEnd.hpp"

#include "shell/CrashReportingSetup.hpp"

namespace quarro::app {

void ProcessEnd::afterMainLoop(platform::dispatch::MainExecutor& main) {
  CrashReportingSetup::end();
  main.shutdown();
}

}  // namespace quarro::app
