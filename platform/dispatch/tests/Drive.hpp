// Test helper: runs a MainExecutor until a condition holds, with a generous safety limit instead of sleeps.
#pragma once

#include <chrono>
#include <functional>

#include "quarro/platform/dispatch/MainExecutor.hpp"

namespace quarro::platform::dispatch::testing {

// Returns whether `done()` became true before the limit ran out.
inline bool driveUntil(MainExecutor& main, const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds{10}) {
  auto giveUp = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= giveUp) return false;
    main.runUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds{5});
  }
  return true;
}

}  // namespace quarro::platform::dispatch::testing
