// A started child process and the parent's ends of its pipes. The child is reaped by wait(), tryWait()
// or terminate(grace); dropping a Process whose child was never reaped kills and reaps it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <optional>

#include "quarro/platform/process/ExitStatus.hpp"
#include "quarro/platform/process/LaunchOptions.hpp"
#include "quarro/platform/process/ProcessError.hpp"

namespace quarro::platform::process {

class Process {
 public:
  static std::expected<Process, ProcessError> start(const LaunchOptions& options);
  // Starts a child that is not followed and outlives this process (a browser, say): it runs in a session of
  // its own, streams asked as pipes are /dev/null, and it is reaped in the background if it ends first.
  static std::expected<pid_t, ProcessError> startDetached(const LaunchOptions& options);

  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  pid_t pid() const { return pid_; }
  // Readable once the child has ended (a Linux pidfd); usable with poll or an Asio descriptor.
  int exitDescriptor() const { return pidfd_; }

  // The parent's pipe ends (close-on-exec), or -1 when that stream is not a pipe or was taken.
  int standardInput() const { return stdin_; }
  int standardOutput() const { return stdout_; }
  int standardError() const { return stderr_; }
  // Hands a pipe end over to the caller, who then closes it.
  int takeStandardInput();
  int takeStandardOutput();
  int takeStandardError();
  void closeStandardInput();

  bool isRunning() const;
  std::optional<ExitStatus> tryWait();
  std::expected<ExitStatus, ProcessError> wait();
  std::optional<ExitStatus> status() const { return status_; }

  // No effect once the child has been reaped.
  std::expected<void, ProcessError> signal(int number);
  // The terminate request (SIGTERM).
  std::expected<void, ProcessError> terminate();
  // SIGTERM, then SIGKILL if the child still runs after `grace`; reaps it and answers how it ended.
  std::expected<ExitStatus, ProcessError> terminate(std::chrono::milliseconds grace);

 private:
  Process() = default;
  static std::expected<Process, ProcessError> start(const LaunchOptions& options, bool newSession);
  void closeAll();

  pid_t pid_ = -1;
  int pidfd_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  int stderr_ = -1;
  std::optional<ExitStatus> status_;
};

}  // namespace quarro::platform::process
