// The awaitable run: the pipes and the child's pidfd become Asio descriptors on the caller's executor,
// and feeding, both drains and the exit wait proceed together.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "PipeWrite.hpp"
#include "quarro/platform/process/Process.hpp"
#include "quarro/platform/process/Run.hpp"

namespace quarro::platform::process {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using asio::experimental::awaitable_operators::operator&&;
constexpr auto token = asio::as_tuple(asio::use_awaitable);

asio::awaitable<error_code> feed(asio::posix::stream_descriptor& pipe, std::string_view input) {
  if (!pipe.is_open()) co_return error_code{};
  ::fcntl(pipe.native_handle(), F_SETFL, ::fcntl(pipe.native_handle(), F_GETFL) | O_NONBLOCK);
  while (!input.empty()) {
    auto [ec] = co_await pipe.async_wait(asio::posix::stream_descriptor::wait_write, token);
    if (ec) co_return ec;
    ssize_t n = detail::writeWithoutSigpipe(pipe.native_handle(), input);
    if (n > 0) {
      input.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno != EAGAIN) {
      break;  // the child stopped reading: it simply gets no more input
    }
  }
  error_code ignored;
  pipe.close(ignored);
  co_return error_code{};
}

asio::awaitable<error_code> drain(asio::posix::stream_descriptor& pipe, std::string& sink) {
  if (!pipe.is_open()) co_return error_code{};
  char buffer[65536];
  for (;;) {
    auto [ec, n] = co_await pipe.async_read_some(asio::buffer(buffer), token);
    sink.append(buffer, n);
    if (ec == asio::error::eof) co_return error_code{};
    if (ec) co_return ec;
  }
}

asio::awaitable<error_code> awaitExit(asio::posix::stream_descriptor& exit) {
  if (!exit.is_open()) co_return error_code{};
  auto [ec] = co_await exit.async_wait(asio::posix::stream_descriptor::wait_read, token);
  co_return ec;
}

}  // namespace

asio::awaitable<std::expected<ProcessOutput, ProcessError>> runAsync(LaunchOptions options,
                                                                     std::string input) {
  auto executor = co_await asio::this_coro::executor;
  auto started = Process::start(options);
  if (!started) co_return std::unexpected(started.error());
  auto child = std::make_unique<Process>(std::move(*started));
  if (input.empty()) child->closeStandardInput();

  asio::posix::stream_descriptor in(executor), out(executor), err(executor), exit(executor);
  if (child->standardInput() >= 0) in.assign(child->takeStandardInput());
  if (child->standardOutput() >= 0) out.assign(child->takeStandardOutput());
  if (child->standardError() >= 0) err.assign(child->takeStandardError());
  if (child->exitDescriptor() >= 0) {
    if (int fd = ::fcntl(child->exitDescriptor(), F_DUPFD_CLOEXEC, 3); fd >= 0) exit.assign(fd);
  }

  ProcessOutput output;
  auto [fed, drainedOut, drainedErr, exited] =
      co_await (feed(in, input) && drain(out, output.standardOutput) && drain(err, output.standardError) &&
                awaitExit(exit));
  for (const auto& ec : {fed, drainedOut, drainedErr, exited}) {
    if (!ec) continue;
    // Whoever stopped waiting, the child must not outlive the call as an orphan or a zombie; ending it may
    // take the grace period, so it happens on a thread of its own instead of this executor.
    std::thread([c = std::move(child)] { (void)c->terminate(std::chrono::seconds(2)); }).detach();
    if (ec == asio::error::operation_aborted) {
      co_return std::unexpected(
          ProcessError{ProcessErrorCode::cancelled, ECANCELED, options.program + ": cancelled"});
    }
    co_return std::unexpected(ProcessError{ProcessErrorCode::ioFailed, ec.value(),
                                           "following " + options.program + ": " + ec.message()});
  }

  auto status = child->wait();
  if (!status) co_return std::unexpected(status.error());
  output.status = *status;
  co_return output;
}

}  // namespace quarro::platform::process
