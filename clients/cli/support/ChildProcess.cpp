// Waiting on a child's pidfd, so its end is seen at once and an interrupt within a moment.
#include "support/ChildProcess.hpp"

#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

namespace quarro::cli {

namespace process = platform::process;

Error startError(const std::string& program, const process::ProcessError& error) {
  if (error.code == process::ProcessErrorCode::notFound) {
    return Error(fmt::format("exec: \"{}\": executable file not found in $PATH", program));
  }
  return Error(error.message);
}

Result<process::Process> startChild(const std::string& program, const std::vector<std::string>& args,
                                    process::Stdio output) {
  // What the tool printed so far comes before anything the child prints on the same streams.
  std::fflush(stdout);
  std::fflush(stderr);
  auto child = process::Process::start(process::LaunchOptions{.program = program,
                                                              .arguments = args,
                                                              .standardInput = process::Stdio::null,
                                                              .standardOutput = output,
                                                              .standardError = process::Stdio::inherit});
  if (!child) return fail(startError(program, child.error()));
  return std::move(*child);
}

process::ExitStatus waitChild(const Context& ctx, process::Process& child) {
  bool killed = false;
  for (;;) {
    if (auto ended = child.tryWait()) return *ended;
    if (!killed && ctx.cancelled()) {
      (void)child.signal(SIGKILL);
      killed = true;
    }
    // The pidfd wakes this the moment the child ends; the limit only bounds how late an interrupt is seen.
    pollfd p{child.exitDescriptor(), POLLIN, 0};
    if (p.fd < 0) {
      if (auto ended = child.wait()) return *ended;
      return process::ExitStatus::signaled(SIGKILL);
    }
    if (::poll(&p, 1, 50) < 0 && errno != EINTR) {
      if (auto ended = child.wait()) return *ended;
      return process::ExitStatus::signaled(SIGKILL);
    }
  }
}

std::string exitText(const process::ExitStatus& status) {
  if (status.reason == process::ExitStatus::Reason::exited)
    return fmt::format("exit status {}", status.number);
  if (status.number == SIGKILL) return "signal: killed";
  if (status.number == SIGTERM) return "signal: terminated";
  if (status.number == SIGINT) return "signal: interrupt";
  return fmt::format("signal: {}", strsignal(status.number));
}

}  // namespace quarro::cli
