// A child followed by a thread of its own that reports through callbacks: chunks of standard output and
// standard error as they arrive (an empty chunk means that stream ended) and then how the child ended.
// Callbacks run on that background thread, one at a time.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "quarro/platform/process/Process.hpp"

namespace quarro::platform::process {

namespace detail {
struct WatchState;
}

class WatchedProcess {
 public:
  struct Handlers {
    std::function<void(std::string_view)> onStandardOutput;
    std::function<void(std::string_view)> onStandardError;
    std::function<void(ExitStatus)> onExit;
  };

  // A standard input pipe is fed through writeInput(); use Stdio::null when the child reads nothing.
  static std::expected<std::unique_ptr<WatchedProcess>, ProcessError> start(const LaunchOptions& options,
                                                                            Handlers handlers);
  // Stops watching. A child that still runs is ended off the calling thread (SIGTERM, then SIGKILL
  // after five seconds) and reaped, with no further callbacks.
  ~WatchedProcess();
  WatchedProcess(const WatchedProcess&) = delete;
  WatchedProcess& operator=(const WatchedProcess&) = delete;

  pid_t pid() const;
  bool isRunning() const;
  // The terminate request (SIGTERM); no effect once the child has ended.
  void terminate();
  // After this returns onExit is never called (also when called from inside a callback).
  void clearExitHandler();

  // Blocking write to the child's standard input pipe; closeInput() lets it see the end.
  std::expected<void, ProcessError> writeInput(std::string_view bytes);
  void closeInput();

  explicit WatchedProcess(std::shared_ptr<detail::WatchState> state);

 private:
  std::shared_ptr<detail::WatchState> state_;
};

}  // namespace quarro::platform::process
