// The watcher thread polls both pipes, the child's pidfd and a wake-up eventfd. When the child ends, what
// it already wrote is drained and reported before the exit, so the exit is the last word unless something
// the child left behind keeps a pipe open.
#include "quarro/platform/process/WatchedProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "PipeWrite.hpp"

namespace quarro::platform::process {

namespace detail {
// Runs a child while a thread of its own turns pipe data and the exit into callbacks. start()
// moves the pipes and the Process into one shared state, which the thread and the WatchedProcess
// both hold, so it lasts until the later of them lets go. After that the output descriptors belong
// to the watcher, the input is guarded by inputMutex and the Process by processMutex. Callbacks
// run one at a time under callbackMutex. The destructor stops the watcher first and ends a child
// that still runs afterwards.
struct WatchState {
  std::mutex processMutex;
  std::optional<Process> process;
  // Copied out so that pid() needs no lock and still answers after the child was reaped.
  pid_t pid = -1;
  int exitFd = -1;  // owned by `process`

  std::mutex inputMutex;
  int input = -1;
  int output = -1;
  int error = -1;
  int wake = -1;

  std::mutex callbackMutex;  // held while a callback runs
  WatchedProcess::Handlers handlers;
  std::atomic<bool> exitCleared{false};
  std::atomic<bool> stopping{false};
  std::thread thread;
  // Tells the destructor and clearExitHandler whether they run inside a callback. It is kept apart
  // from the thread object, which loses its id once detached.
  std::thread::id watcher;

  ~WatchState() {
    for (int fd : {input, output, error, wake}) {
      if (fd >= 0) ::close(fd);
    }
  }
};
}  // namespace detail

namespace {

using detail::WatchState;

// Without a handler the chunk is dropped, but the pipe has been read all the same, so a talkative
// child does not block on a full pipe.
void deliver(WatchState& s, const std::function<void(std::string_view)>& handler, std::string_view chunk) {
  std::lock_guard lock(s.callbackMutex);
  if (!s.stopping && handler) handler(chunk);
}

// Reads what is there now; at the end of the stream reports an empty chunk and closes the pipe.
void readAvailable(WatchState& s, int& fd, const std::function<void(std::string_view)>& handler,
                   bool untilEmpty) {
  char buffer[65536];
  while (fd >= 0) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      deliver(s, handler, std::string_view(buffer, static_cast<std::size_t>(n)));
      // One chunk per poll round: a child that writes without pause on one pipe leaves the other
      // pipe, the exit and the wake-up their turn.
      if (!untilEmpty) return;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    ::close(fd);
    // fd refers to the field in the state, so -1 ends this loop and also keeps the pipe out of the
    // next poll set.
    fd = -1;
    deliver(s, handler, {});
  }
}

// Takes the two locks one after the other and not together, so an onExit handler may call
// isRunning or terminate without a deadlock.
void reportExit(WatchState& s) {
  std::optional<ExitStatus> status;
  {
    std::lock_guard lock(s.processMutex);
    if (s.process) {
      if (auto waited = s.process->wait()) status = *waited;
    }
  }
  if (status) {
    std::lock_guard lock(s.callbackMutex);
    if (!s.stopping && !s.exitCleared && s.handlers.onExit) s.handlers.onExit(*status);
  }
}

void watch(WatchState& s) {
  bool exited = false;
  while (!s.stopping) {
    pollfd fds[4];
    nfds_t count = 0;
    int outIndex = -1, errIndex = -1, exitIndex = -1;
    if (s.output >= 0) {
      outIndex = static_cast<int>(count);
      fds[count++] = {s.output, POLLIN, 0};
    }
    if (s.error >= 0) {
      errIndex = static_cast<int>(count);
      fds[count++] = {s.error, POLLIN, 0};
    }
    // A pidfd stays readable once the child has ended, so leaving it in the set would make poll
    // return at once, over and over.
    if (!exited && s.exitFd >= 0) {
      exitIndex = static_cast<int>(count);
      fds[count++] = {s.exitFd, POLLIN, 0};
    }
    if (count == 0) break;
    // Added after the check for an empty set, which it would otherwise defeat. It is the last
    // slot, index 3 when both pipes and the pidfd are there.
    fds[count++] = {s.wake, POLLIN, 0};
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[count - 1].revents != 0) break;  // asked to stop
    if (outIndex >= 0 && fds[outIndex].revents != 0)
      readAvailable(s, s.output, s.handlers.onStandardOutput, false);
    if (errIndex >= 0 && fds[errIndex].revents != 0)
      readAvailable(s, s.error, s.handlers.onStandardError, false);
    if (exitIndex >= 0 && fds[exitIndex].revents != 0) {
      exited = true;
      readAvailable(s, s.output, s.handlers.onStandardOutput, true);
      readAvailable(s, s.error, s.handlers.onStandardError, true);
      reportExit(s);
    }
  }
  // Without a pidfd the end of both pipes is the sign to wait for the child.
  if (!exited && !s.stopping) reportExit(s);
}

void setNonBlocking(int fd) {
  if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

std::expected<std::unique_ptr<WatchedProcess>, ProcessError> WatchedProcess::start(
    const LaunchOptions& options, Handlers handlers) {
  auto started = Process::start(options);
  if (!started) return std::unexpected(started.error());

  auto state = std::make_shared<WatchState>();
  state->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->wake < 0) {
    int err = errno;
    (void)started->terminate(std::chrono::seconds(2));
    return std::unexpected(ProcessError{ProcessErrorCode::startFailed, err,
                                        "cannot watch " + options.program + ": " + std::strerror(err)});
  }
  state->input = started->takeStandardInput();
  state->output = started->takeStandardOutput();
  state->error = started->takeStandardError();
  // Draining after the exit reads until EAGAIN. On a blocking pipe that read would hang if a
  // grandchild still held the other end.
  setNonBlocking(state->output);
  setNonBlocking(state->error);
  state->pid = started->pid();
  state->exitFd = started->exitDescriptor();
  state->process.emplace(std::move(*started));
  state->handlers = std::move(handlers);
  {
    // The watcher must know its own id before its first callback can ask for it.
    std::lock_guard lock(state->callbackMutex);
    // The thread's own copy of the pointer keeps the state alive when the destructor detaches it.
    state->thread = std::thread([state] { watch(*state); });
    state->watcher = state->thread.get_id();
  }
  return std::make_unique<WatchedProcess>(std::move(state));
}

WatchedProcess::WatchedProcess(std::shared_ptr<detail::WatchState> state) : state_(std::move(state)) {}

WatchedProcess::~WatchedProcess() {
  auto& s = *state_;
  // Set before the wake-up is written, so the watcher sees it whether it is inside poll or between
  // two rounds.
  s.stopping = true;
  std::uint64_t one = 1;
  (void)!::write(s.wake, &one, sizeof one);
  if (std::this_thread::get_id() == s.watcher) {
    s.thread.detach();  // destroyed from inside a callback: the thread ends by itself
  } else if (s.thread.joinable()) {
    s.thread.join();
  }
  std::optional<Process> process;
  {
    std::lock_guard lock(s.processMutex);
    process = std::move(s.process);
    s.process.reset();
  }
  // Ending the child may take the five seconds of grace, so a thread that owns the Process does it
  // and the destructor does not wait.
  if (process && process->isRunning()) {
    std::thread([p = std::move(*process)]() mutable { (void)p.terminate(std::chrono::seconds(5)); }).detach();
  }
}

pid_t WatchedProcess::pid() const {
  return state_->pid;
}

bool WatchedProcess::isRunning() const {
  std::lock_guard lock(state_->processMutex);
  return state_->process && state_->process->isRunning();
}

// Holds processMutex until the child is ended, so an isRunning call made meanwhile waits.
void WatchedProcess::terminate() {
  std::lock_guard lock(state_->processMutex);
  if (state_->process) (void)state_->process->terminate();
}

void WatchedProcess::clearExitHandler() {
  // Inside a callback this thread already holds callbackMutex, and locking it again would
  // deadlock. From other threads, no exit callback starts once this call has returned.
  if (std::this_thread::get_id() == state_->watcher) {
    state_->exitCleared = true;
    return;
  }
  std::lock_guard lock(state_->callbackMutex);  // waits out a callback that is running now
  state_->exitCleared = true;
}

// The lock is held until the last byte is out, so the bytes of two callers do not mix and
// closeInput waits its turn. On an error, part of the bytes may already have been written.
std::expected<void, ProcessError> WatchedProcess::writeInput(std::string_view bytes) {
  std::lock_guard lock(state_->inputMutex);
  while (!bytes.empty()) {
    if (state_->input < 0)
      return std::unexpected(ProcessError{ProcessErrorCode::ioFailed, EBADF, "input is closed"});
    ssize_t n = detail::writeWithoutSigpipe(state_->input, bytes);
    if (n < 0) {
      int err = errno;
      return std::unexpected(
          ProcessError{ProcessErrorCode::ioFailed, err, std::string("write: ") + std::strerror(err)});
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void WatchedProcess::closeInput() {
  std::lock_guard lock(state_->inputMutex);
  if (state_->input >= 0) ::close(state_->input);
  state_->input = -1;
}

}  // namespace quarro::platform::process
