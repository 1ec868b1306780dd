/*
 * Ends the streams of the coordinators still alive when the app wants to quit, and delays the quit
 * while claims they held are being released.
 */
#include "shell/OpenStreams.hpp"

#include "quarro/platform/dispatch/Task.hpp"

namespace quarro::app {

void OpenStreams::add(const std::shared_ptr<ConnectCoordinator>& coordinator) {
  // Pruning at each add keeps the list from growing with every page opened.
  std::erase_if(coordinators_, [](const auto& weak) { return weak.expired(); });
  coordinators_.push_back(coordinator);
}

platform::ui::QuitReply OpenStreams::shouldQuit(std::function<void()> proceed,
                                                std::function<bool(std::function<void()>)> willQuit,
                                                platform::dispatch::MainExecutor& main) {
  std::vector<platform::dispatch::Task> releases;
  for (const auto& weak : coordinators_)
    if (auto coordinator = weak.lock()) {
      // Read before disconnect(), so it tells whether a claim was held when the quit began.
      bool held = coordinator->holdsClaim();
      coordinator->disconnect(Analytics::StreamEnd::user);
      if (held && coordinator->pendingRelease()) releases.push_back(coordinator->pendingRelease());
    }
  if (releases.empty())
    return willQuit(std::move(proceed)) ? platform::ui::QuitReply::later : platform::ui::QuitReply::now;
  platform::dispatch::spawn(main.executor(),
                            [releases, proceed, willQuit]() -> platform::dispatch::Async<void> {
                              // Every stream is already disconnecting, so these joins wait for
                              // releases that are under way together.
                              for (const auto& release : releases) co_await release.join();
                              if (!willQuit(proceed)) proceed();
                            });
  return platform::ui::QuitReply::later;
}

}  // namespace quarro::app
