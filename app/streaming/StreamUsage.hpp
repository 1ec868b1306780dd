// Where the connect flow records a stream's start and end for usage analytics. The app's analytics client
// implements it; without one nothing is recorded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarro::app {

enum class StreamEnd { user, ended, takenOver, failed };

// "user", "ended", "taken_over", "failed".
std::string_view rawValue(StreamEnd reason) noexcept;

class StreamUsage {
 public:
  using Handle = std::uint64_t;
  virtual ~StreamUsage() = default;
  // Records "stream_start" for a workspace (machine "" for the workspace itself) and opens its stream.
  virtual std::optional<Handle> streamStarted(const std::string& workspaceId, const std::string& machine) = 0;
  // Records "stream_end" for an open stream; nothing for none.
  virtual void streamEnded(std::optional<Handle> stream, StreamEnd reason) = 0;
};

}  // namespace quarro::app
