// One NAL unit of a decode unit: its type from the header and its bytes from the header on, start code left
// out.
#pragma once

#include <cstdint>
#include <vector>

namespace quarro::app {

struct NALUnit {
  int type = 0;
  std::vector<std::uint8_t> bytes;

  friend bool operator==(const NALUnit&, const NALUnit&) = default;
};

}  // namespace quarro::app
