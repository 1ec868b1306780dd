// How the app's process ends once its main loop has returned, in one order: the hang watch stops, then the
// main executor ends, destroying what is still queued on it (a task a page left waiting: a connect that
// failed, a stream's heartbeat, an attach under way, a tunnel's output) while everything it refers to still
// exists. After it the caller's own objects go; the process-wide ones (the main executor, analytics, the
// tunnels) are never destroyed, so nothing at exit can reach one that has gone.
#pragma once

#include <functional>

#include "quarro/platform/dispatch/MainExecutor.hpp"

namespace quarro::app {

struct ProcessEnd {
  // `stopHangWatch` is the crash reporter's unless a test hands its own.
  static void afterMainLoop(platform::dispatch::MainExecutor& main,
                            const std::function<void()>& stopHangWatch = {});
};

}  // namespace quarro::app
