// Spawning a task with a callback run when it ends, even when it was cancelled before its body started.
#pragma once

#include <functional>

#include <boost/asio/any_io_executor.hpp>

#include "quarro/platform/dispatch/Task.hpp"

namespace quarro::platform::dispatch::detail {

// `ended` runs on the task's executor once its outcome is final.
Task spawnWithCallback(const boost::asio::any_io_executor& executor, Async<void> body,
                       std::function<void()> ended);

}  // namespace quarro::platform::dispatch::detail
