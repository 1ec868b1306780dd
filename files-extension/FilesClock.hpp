// Monotonic time as the extension's timing rules read it; tests put their own clock in.
#pragma once

#include <chrono>
#include <functional>

namespace quarro::files {

using FilesTime = std::chrono::steady_clock::time_point;
using FilesClock = std::function<FilesTime()>;

inline FilesClock systemFilesClock() {
  return [] { return std::chrono::steady_clock::now(); };
}

}  // namespace quarro::files
