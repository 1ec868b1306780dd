// The lowest rate a reply body may arrive at, judged like curl's --speed-limit/--speed-time: the average
// over each whole window must reach the floor.
#pragma once

#include <cstdint>

namespace quarro::client::files {

class DavSpeedFloor {
 public:
  DavSpeedFloor(std::uint32_t bytesPerSecond, int windowSeconds);

  // Looks at the bytes read so far at a moment of a monotonic clock; true when a window just ended below
  // the floor. The first look starts the first window.
  bool fellShort(std::int64_t nowMs, std::uint64_t bytes);
  // Nothing is being read: the next look starts a new window.
  void pause() { open_ = false; }

 private:
  std::uint64_t bytesPerSecond_;
  std::int64_t windowMs_;
  bool open_ = false;
  std::int64_t startMs_ = 0;
  std::uint64_t startBytes_ = 0;
};

}  // namespace quarro::client::files
