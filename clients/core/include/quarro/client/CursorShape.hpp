// The host's cursor as the control channel reports it; the pixels live only during the callback.
#pragma once

#include <cstdint>

namespace quarro::client {

struct CursorShape {
  const std::uint8_t* pixels = nullptr;  // RGBA, 4 bytes a pixel, row after row
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t hotspotX = 0;
  std::int32_t hotspotY = 0;
  bool hasImage = false;
};

}  // namespace quarro::client
