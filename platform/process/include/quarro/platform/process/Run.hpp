// Runs a child to its end: writes `input` to its standard input and closes it, reads standard output and
// standard error together (so neither can stall the child), then waits for it.
#pragma once

#include <expected>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "quarro/platform/process/LaunchOptions.hpp"
#include "quarro/platform/process/ProcessError.hpp"
#include "quarro/platform/process/ProcessOutput.hpp"

namespace quarro::platform::process {

// Blocks the calling thread; never call it on the main thread.
std::expected<ProcessOutput, ProcessError> run(const LaunchOptions& options, std::string_view input = {});

// The same without blocking: every wait is an Asio operation on the awaiting coroutine's executor.
// Cancelling the awaiting operation terminates the child (SIGTERM, SIGKILL after two seconds) off the
// executor and answers `cancelled`.
boost::asio::awaitable<std::expected<ProcessOutput, ProcessError>> runAsync(LaunchOptions options,
                                                                            std::string input = {});

}  // namespace quarro::platform::process
