// The cursor shape the host last sent: RGBA pixels (4 bytes each, rows of `width`), the hotspot, whether it
// can be shown, and the count at which it came, so that a repeated shape is still a new value.
#pragma once

#include <cstdint>
#include <vector>

namespace quarro::app {

struct HostCursor {
  std::vector<std::uint8_t> rgba;
  int width = 0;
  int height = 0;
  int hotspotX = 0;
  int hotspotY = 0;
  bool visible = false;
  int generation = 0;

  friend bool operator==(const HostCursor&, const HostCursor&) = default;
};

}  // namespace quarro::app
