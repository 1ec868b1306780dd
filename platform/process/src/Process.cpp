// Starting a child with posix_spawn(p): pipes made close-on-exec, only fds 0-2 survive into the child,
// default signal handling and an empty signal mask there, and a pidfd to follow its end without SIGCHLD.
#include "quarro/platform/process/Process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Spawns children and follows them to their end. Process::start() prepares pipes, file actions,
// signal attributes, arguments and environment, spawns, and moves the parent's pipe ends into a
// Process. From then on pid_ and status_ hold the state: tryWait() or wait() fills status_ when it
// reaps the child, and after that no method signals or waits by pid, since the system may have
// given the number to another process. A Process dropped or overwritten earlier kills and reaps
// its child in closeAll().
extern char** environ;

namespace quarro::platform::process {
namespace {

// Resetting to -1 makes a second call harmless; otherwise it could close a number since reused for
// something else.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Keeps pipe ends above the standard descriptors so that a dup2 onto 0-2 never meets itself.
int aboveStandard(int fd) {
  if (fd < 0 || fd > 2) return fd;
  // Takes the lowest free number from 3 up. If this process runs with its standard input closed,
  // pipe2 can hand out 0, and that end moves to 3 or higher. On failure the result is -1, which
  // makePipe() checks.
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

// Owns both ends. An end that is handed on must be replaced by -1, as start() does with
// std::exchange, or the destructor closes it under its new owner.
struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    closeFd(read);
    closeFd(write);
  }
};

// When just one end could be moved, the other stays in `p` and is closed by its destructor.
bool makePipe(Pipe& p) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  p.read = aboveStandard(fds[0]);
  p.write = aboveStandard(fds[1]);
  return p.read >= 0 && p.write >= 0;
}

// Removal comes before setting, so a name in both lists ends up set: inherited A=1, remove A, set
// A=2 gives "A=2".
std::vector<std::string> childEnvironment(const LaunchOptions& options) {
  std::map<std::string, std::string> env;
  if (options.inheritEnvironment) {
    for (char** e = environ; e && *e; ++e) {
      std::string_view entry(*e);
      auto eq = entry.find('=');
      if (eq == std::string_view::npos) continue;
      // Splits at the first '=', so "A=b=c" is A with the value "b=c". emplace keeps the first
      // entry when a name occurs twice.
      env.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
  }
  for (const auto& name : options.removeEnvironment) env.erase(name);
  for (const auto& [name, value] : options.setEnvironment) env[name] = value;
  std::vector<std::string> out;
  out.reserve(env.size());
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

ProcessError startError(const LaunchOptions& options, int err) {
  ProcessErrorCode code = ProcessErrorCode::startFailed;
  std::string cause;
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      code = ProcessErrorCode::notFound;
      cause = "no such program";
      break;
    case EACCES:
    case EPERM:
      code = ProcessErrorCode::permissionDenied;
      cause = "permission denied";
      break;
    default:
      cause = std::strerror(err);
  }
  return ProcessError{code, err, "cannot start " + options.program + ": " + cause};
}

// The waitpid calls here do not ask for stopped or continued children, so a status that is not a
// signal death is an exit. A child calling exit(3) gives exited 3; one killed by SIGKILL gives
// signaled 9.
ExitStatus decode(int status) {
  if (WIFSIGNALED(status)) return ExitStatus::signaled(WTERMSIG(status));
  return ExitStatus::exited(WEXITSTATUS(status));
}

// RAII for the spawn attribute and file-action objects.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Records what the child does to one stream before it executes the program. dup2 clears
// close-on-exec on the copy, so the copy survives while the original pipe end does not.
void connect(SpawnSetup& setup, Stdio mode, Pipe& pipe, int childFd, bool childReads) {
  switch (mode) {
    case Stdio::pipe:
      posix_spawn_file_actions_adddup2(&setup.actions, childReads ? pipe.read : pipe.write, childFd);
      break;
    case Stdio::null:
      posix_spawn_file_actions_addopen(&setup.actions, childFd, "/dev/null", childReads ? O_RDONLY : O_WRONLY,
                                       0);
      break;
    case Stdio::inherit:
      break;
    case Stdio::parentError:
      // Relies on start() connecting standard output before standard error: at that point fd 2 in
      // the child is still the parent's. In the reverse order, output would follow wherever the
      // child's standard error had been sent.
      if (childFd != STDERR_FILENO) posix_spawn_file_actions_adddup2(&setup.actions, STDERR_FILENO, childFd);
      break;
  }
}

}  // namespace

std::expected<Process, ProcessError> Process::start(const LaunchOptions& options) {
  return start(options, false);
}

std::expected<pid_t, ProcessError> Process::startDetached(const LaunchOptions& options) {
  LaunchOptions detached = options;
  for (Stdio* stream : {&detached.standardInput, &detached.standardOutput, &detached.standardError}) {
    if (*stream == Stdio::pipe) *stream = Stdio::null;
  }
  auto started = start(detached, true);
  if (!started) return std::unexpected(started.error());
  // With pid_ at -1, the destructor of `started` neither kills nor waits for the child and just
  // closes the pidfd.
  const pid_t pid = std::exchange(started->pid_, -1);
  // Reaped in the background should it end while this process runs; when this process ends first, the
  // child simply carries on.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return pid;
}

std::expected<Process, ProcessError> Process::start(const LaunchOptions& options, bool newSession) {
  if (options.program.empty()) return std::unexpected(startError(options, ENOENT));
  if (options.workingDirectory) {
    struct stat st {};
    // Checked before spawning because a failed chdir in the child would come back as ENOENT or
    // ENOTDIR and be reported as a missing program.
    if (::stat(options.workingDirectory->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return std::unexpected(ProcessError{
          ProcessErrorCode::badWorkingDirectory, ENOTDIR,
          "cannot start " + options.program + ": no folder " + options.workingDirectory->string()});
    }
  }

  // A stream that is not a pipe leaves its pair at -1, and the Process then reports -1 for it.
  Pipe in, out, err;
  if ((options.standardInput == Stdio::pipe && !makePipe(in)) ||
      (options.standardOutput == Stdio::pipe && !makePipe(out)) ||
      (options.standardError == Stdio::pipe && !makePipe(err))) {
    return std::unexpected(startError(options, errno));
  }

  SpawnSetup setup;
  connect(setup, options.standardInput, in, STDIN_FILENO, true);
  connect(setup, options.standardOutput, out, STDOUT_FILENO, false);
  connect(setup, options.standardError, err, STDERR_FILENO, false);
  // Descriptors other libraries opened without close-on-exec do not leak into the child either.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  if (options.workingDirectory) {
    posix_spawn_file_actions_addchdir_np(&setup.actions, options.workingDirectory->c_str());
  }
  // Blocked and ignored signals are inherited through exec, so both are reset. The two sets take
  // effect only through the matching flags below.
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setsigdefault(&setup.attributes, &all);
  // A session of its own keeps a detached child out of the terminal's job control: an interrupt typed
  // there or the terminal closing does not reach it.
  posix_spawnattr_setflags(&setup.attributes,
                           static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                              (newSession ? POSIX_SPAWN_SETSID : 0)));

  std::vector<std::string> argStorage;
  argStorage.push_back(options.program);
  argStorage.insert(argStorage.end(), options.arguments.begin(), options.arguments.end());
  // Pointers are taken once argStorage is complete, since growing the vector could move the
  // strings. Both storages must live until the spawn call returns.
  std::vector<char*> argv;
  for (auto& a : argStorage) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto envStorage = childEnvironment(options);
  std::vector<char*> envp;
  for (auto& e : envStorage) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  // "sh" is searched for in PATH, while "./sh" or "/bin/sh" is used as a path.
  const bool lookUp = options.program.find('/') == std::string::npos;
  int rc = lookUp ? posix_spawnp(&pid, options.program.c_str(), &setup.actions, &setup.attributes,
                                 argv.data(), envp.data())
                  : posix_spawn(&pid, options.program.c_str(), &setup.actions, &setup.attributes, argv.data(),
                                envp.data());
  // posix_spawn returns the error number and need not set errno.
  if (rc != 0) return std::unexpected(startError(options, rc));

  Process p;
  p.pid_ = pid;
  // May be -1, for instance on a kernel without pidfds; the methods that use it then fall back to
  // the pid.
  p.pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  // The child's ends stay in the Pipe objects and close on return. If this process kept the write
  // end of `out`, reading the child's output would never reach the end.
  p.stdin_ = std::exchange(in.write, -1);
  p.stdout_ = std::exchange(out.read, -1);
  p.stderr_ = std::exchange(err.read, -1);
  return p;
}

Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      stdin_(std::exchange(other.stdin_, -1)),
      stdout_(std::exchange(other.stdout_, -1)),
      stderr_(std::exchange(other.stderr_, -1)),
      status_(std::exchange(other.status_, std::nullopt)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    // Ends and reaps a child this object still holds, which could not be followed once pid_ is
    // overwritten. The self-check above keeps an object from killing its own child.
    closeAll();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
    stdin_ = std::exchange(other.stdin_, -1);
    stdout_ = std::exchange(other.stdout_, -1);
    stderr_ = std::exchange(other.stderr_, -1);
    status_ = std::exchange(other.status_, std::nullopt);
  }
  return *this;
}

Process::~Process() {
  closeAll();
}

void Process::closeAll() {
  closeFd(stdin_);
  closeFd(stdout_);
  closeFd(stderr_);
  // The pidfd is closed last because signal() sends through it. SIGKILL cannot be caught or
  // ignored, so the child cannot hold up wait() by handling it.
  if (pid_ > 0 && !status_) {
    signal(SIGKILL);
    (void)wait();
  }
  closeFd(pidfd_);
  pid_ = -1;
}

int Process::takeStandardInput() {
  return std::exchange(stdin_, -1);
}
int Process::takeStandardOutput() {
  return std::exchange(stdout_, -1);
}
int Process::takeStandardError() {
  return std::exchange(stderr_, -1);
}
void Process::closeStandardInput() {
  closeFd(stdin_);
}

// Looks without reaping: a child that has ended but was not waited for counts as not running,
// while status() is still empty. WNOWAIT keeps it waitable in the fallback, where si_pid stays 0
// as long as nothing has ended.
bool Process::isRunning() const {
  if (pid_ <= 0 || status_) return false;
  if (pidfd_ >= 0) {
    pollfd p{pidfd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
  }
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

std::optional<ExitStatus> Process::tryWait() {
  if (status_ || pid_ <= 0) return status_;
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  // waitpid gives 0 while the child runs and -1 on error; both leave status_ empty, so nullopt
  // alone does not prove that the child is running.
  if (r == pid_) status_ = decode(status);
  return status_;
}

std::expected<ExitStatus, ProcessError> Process::wait() {
  // Repeated calls get the stored result; a second waitpid would fail, as the child can be reaped
  // just once.
  if (status_) return *status_;
  if (pid_ <= 0)
    return std::unexpected(ProcessError{ProcessErrorCode::ioFailed, ECHILD, "no child to wait for"});
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid_, &status, 0);
    if (r == pid_) break;
    if (r < 0 && errno == EINTR) continue;
    int err = errno;
    return std::unexpected(
        ProcessError{ProcessErrorCode::ioFailed, err,
                     "waiting for process " + std::to_string(pid_) + ": " + std::strerror(err)});
  }
  status_ = decode(status);
  return *status_;
}

std::expected<void, ProcessError> Process::signal(int number) {
  if (pid_ <= 0 || status_) return {};
  // Through the pidfd the signal can only reach our child, never a later process with a reused pid.
  int rc = pidfd_ >= 0 ? static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd_, number, nullptr, 0))
                       : ::kill(pid_, number);
  // ESRCH means that the child is already gone, which counts as success.
  if (rc != 0 && errno != ESRCH) {
    int err = errno;
    return std::unexpected(
        ProcessError{ProcessErrorCode::ioFailed, err, std::string("signal: ") + std::strerror(err)});
  }
  return {};
}

std::expected<void, ProcessError> Process::terminate() {
  return signal(SIGTERM);
}

std::expected<ExitStatus, ProcessError> Process::terminate(std::chrono::milliseconds grace) {
  if (status_) return *status_;
  if (auto sent = signal(SIGTERM); !sent) return std::unexpected(sent.error());
  bool ended = false;
  if (pidfd_ >= 0) {
    pollfd p{pidfd_, POLLIN, 0};
    // The deadline is fixed once so that interruptions do not extend the grace: with 2000 ms, a
    // signal after 500 ms leaves a poll of about 1500.
    auto deadline = std::chrono::steady_clock::now() + grace;
    for (;;) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // Clamped at 0 because poll takes a negative timeout as waiting forever.
      int rc = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
      if (rc > 0) {
        ended = true;
        break;
      }
      // A timeout and a failed poll both leave `ended` false and lead to SIGKILL.
      if (rc == 0 || errno != EINTR) break;
    }
  } else {
    auto deadline = std::chrono::steady_clock::now() + grace;
    // Here tryWait() reaps the child itself, and the wait() at the end returns the stored status.
    while (!(ended = tryWait().has_value()) && std::chrono::steady_clock::now() < deadline) {
      ::usleep(5000);
    }
  }
  if (!ended) (void)signal(SIGKILL);
  return wait();
}

}  // namespace quarro::platform::process
