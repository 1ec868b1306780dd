#include "shell/SessionTasks.hpp"

namespace quarro::app {

using namespace platform::ui;

View SessionTasks::apply(View content, bool signedIn) const {
  // One task whose id follows the state: a change cancels the running one and starts the next.
  auto task = [run = signedIn ? whileSignedIn : nullptr]() -> platform::dispatch::Async<void> {
    if (run) co_await run();
  };
  return content
      .task(signedIn ? "session-signed-in" : "session-signed-out", task, TaskPriority::userInitiated)
      .onChange(signedIn, std::function<void(const bool&, const bool&)>(
                              [ended = signedOut](const bool& before, const bool& now) {
                                if (before && !now && ended) ended();
                              }));
}

}  // namespace quarro::app
