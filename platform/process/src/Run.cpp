// The blocking run: one poll loop feeds standard input and drains both output pipes until they close.
#include "quarro/platform/process/Run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "PipeWrite.hpp"
#include "quarro/platform/process/Process.hpp"

namespace quarro::platform::process {
namespace {

// Starts a child, then loops on poll without a timeout, writing input while the child has room and
// appending what each output pipe holds to its own string. A pipe takes a slot in the poll set as
// long as its descriptor is not negative, so closing pipes shrinks the set and an empty set ends
// the loop. The child is waited for after that, so its status is taken once both outputs are
// complete. The pipes are non-blocking so that one of them cannot hold up the others.
void setNonBlocking(int fd) {
  if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

ProcessError ioError(const LaunchOptions& options, std::string_view step, int err) {
  return ProcessError{ProcessErrorCode::ioFailed, err,
                      std::string(step) + " " + options.program + ": " + std::strerror(err)};
}

}  // namespace

std::expected<ProcessOutput, ProcessError> run(const LaunchOptions& options, std::string_view input) {
  auto started = Process::start(options);
  if (!started) return std::unexpected(started.error());
  Process& child = *started;
  ProcessOutput output;

  // With nothing to write, the child sees the end of its input at once.
  if (input.empty()) child.closeStandardInput();
  setNonBlocking(child.standardInput());
  setNonBlocking(child.standardOutput());
  setNonBlocking(child.standardError());

  char buffer[65536];
  for (;;) {
    pollfd fds[3];
    nfds_t count = 0;
    if (child.standardInput() >= 0) fds[count++] = {child.standardInput(), POLLOUT, 0};
    if (child.standardOutput() >= 0) fds[count++] = {child.standardOutput(), POLLIN, 0};
    if (child.standardError() >= 0) fds[count++] = {child.standardError(), POLLIN, 0};
    if (count == 0) break;
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      // Saved first, since ending the child may change errno. The child may still be running here,
      // so it is ended before the error goes back.
      int err = errno;
      child.terminate(std::chrono::seconds(2));
      return std::unexpected(ioError(options, "following", err));
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      const int fd = fds[i].fd;
      if (fd == child.standardInput()) {
        ssize_t n = detail::writeWithoutSigpipe(fd, input);
        // A pipe may take just part of the input. If 10 bytes are left and 4 are written, the view
        // keeps the last 6 for the next round.
        if (n > 0) input.remove_prefix(static_cast<std::size_t>(n));
        // A child that stops reading (EPIPE) simply gets no more input.
        if (input.empty() || (n < 0 && errno != EAGAIN)) child.closeStandardInput();
        continue;
      }
      std::string& sink = fd == child.standardOutput() ? output.standardOutput : output.standardError;
      // A hang-up sets revents too, even though it was not asked for, and this read then returns 0
      // as the end of the stream.
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        sink.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        ::close(fd == child.standardOutput() ? child.takeStandardOutput() : child.takeStandardError());
      }
    }
  }

  auto status = child.wait();
  if (!status) return std::unexpected(status.error());
  output.status = *status;
  return output;
}

}  // namespace quarro::platform::process
