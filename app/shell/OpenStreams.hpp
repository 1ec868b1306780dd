// Every connect flow the pages of the app made, so that quitting can end their streams: a stream left
// running would keep its heartbeat and hold its session for this device. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/ui/Application.hpp"

#include "streaming/connect/ConnectCoordinator.hpp"

namespace quarro::app {

class OpenStreams {
 public:
  // Follows the coordinator while it lives.
  void add(const std::shared_ptr<ConnectCoordinator>& coordinator);

  // The answer to "may the app quit": every stream is ended at once; once each session is given back (or
  // the quit's own limit passes) `willQuit` is asked, which answers false when it will not call `proceed`
  // itself (usage analytics' last flush).
  platform::ui::QuitReply shouldQuit(std::function<void()> proceed,
                                     std::function<bool(std::function<void()>)> willQuit,
                                     platform::dispatch::MainExecutor& main);

 private:
  std::vector<std::weak_ptr<ConnectCoordinator>> coordinators_;
};

}  // namespace quarro::app
