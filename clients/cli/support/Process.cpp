// posix_spawn with pipes, and a PATH search.
#include "support/Process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "support/Files.hpp"
#include "support/Settings.hpp"

// Launches child programs through posix_spawn, either with captured output or left to run on their
// own. Both ways go through spawnProgram, which resets the child's signal state and hands on the
// tool's environment, while the caller's file actions decide where the child's descriptors point.
// runProcess uses the program path as given and blocks until the child has ended. startProcess
// resolves the program on PATH first and leaves the wait to a detached thread.
extern char** environ;

namespace quarro::cli {

Result<pid_t> spawnProgram(const std::string& path, const std::string& name,
                           const std::vector<std::string>& args, const posix_spawn_file_actions_t* actions) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  // Exec turns caught signals back to their defaults by itself but keeps ignored ones ignored, so
  // these are listed to undo an ignore set in the tool.
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // The mask and the default set stored in attr take effect only when their flags are set here.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv;
  // posix_spawn wants char* entries, hence the casts. The pointers borrow from name and args,
  // which outlive the call.
  argv.push_back(const_cast<char*>(name.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, path.c_str(), actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) return fail(fmt::format("fork/exec {}: {}", path, errnoText(rc)));
  return pid;
}

std::string findOnPath(const std::string& name) {
  if (name.find('/') != std::string::npos)
    return isRegularFile(name) && ::access(name.c_str(), X_OK) == 0 ? name : "";
  std::string path = envValue("PATH");
  std::size_t start = 0;
  for (;;) {
    auto colon = path.find(':', start);
    // Without a further colon the length is npos, which takes the rest. "/a::/b" gives "/a", ""
    // and "/b"; an empty piece means the current directory, and so does an unset PATH.
    std::string dir = path.substr(start, colon == std::string::npos ? colon : colon - start);
    std::string candidate =
        fmt::format("{}/{}", dir.empty() ? std::string_view(".") : std::string_view(dir), name);
    struct stat st {};
    // X_OK alone would let a searchable directory of that name through.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return "";
}

Result<ProcessOutcome> runProcess(const std::string& program, const std::vector<std::string>& args) {
  int outPipe[2], errPipe[2];
  // Close-on-exec keeps the original pipe ends out of the child; the copies that dup2 makes at 1
  // and 2 do not carry the flag.
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return fail(fmt::format("pipe: {}", errnoText(errno)));
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    return fail(fmt::format("pipe: {}", errnoText(errno)));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  auto pid = spawnProgram(program, program, args, &actions);
  // The parent must close its write ends before reading: while it held one, read would never
  // report end of file and the loop below would not finish.
  posix_spawn_file_actions_destroy(&actions);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (!pid) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    return std::unexpected(pid.error());
  }
  ProcessOutcome outcome;
  // Both pipes are drained together, since reading one to its end first could leave the child
  // blocked on the other once that is full.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  char buf[4096];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // poll skips negative descriptors, so a finished pipe can stay in the array. Any event leads
      // to a read, because a hangup may arrive without POLLIN.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      auto n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? outcome.out : outcome.err).append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  while (::waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.exited = WIFEXITED(status);
  outcome.status = outcome.exited ? WEXITSTATUS(status) : -1;
  return outcome;
}

Status startProcess(const std::string& program, const std::vector<std::string>& args) {
  std::string path = findOnPath(program);
  if (path.empty()) return fail(fmt::format("exec: \"{}\": executable file not found in $PATH", program));
  // Standard output may be a stream of data lines a program reads (`open` for the desktop app), so what the
  // started program says goes to standard error.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  std::fflush(stdout);
  std::fflush(stderr);
  auto pid = spawnProgram(path, path, args, &actions);
  posix_spawn_file_actions_destroy(&actions);
  if (!pid) return std::unexpected(pid.error());
  // Reap it in the background so it never lingers as a zombie while the tool waits on something else.
  std::thread([p = *pid] {
    // The lambda holds its own copy of the pid, as the thread outlives this call.
    int st = 0;
    while (::waitpid(p, &st, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace quarro::cli
