#include "shell/ProcessEnd.hpp"

#include "shell/CrashReportingSetup.hpp"

namespace quarro::app {

void ProcessEnd::afterMainLoop(platform::dispatch::MainExecutor& main,
                               const std::function<void()>& stopHangWatch) {
  // First: a watch still looking would find the ended loop never turning and report a hang.
  if (stopHangWatch)
    stopHangWatch();
  else
    CrashReportingSetup::end();
  main.shutdown();
}

}  // namespace quarro::app
