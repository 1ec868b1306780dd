// One complete video frame out of the assembler: the Annex-B access unit and its timing.
#pragma once

#include <cstdint>

#include "quarro/client/Bytes.hpp"

namespace quarro::client::video {

struct AssembledFrame {
  Bytes data;
  int frameType = 0;  // 1 IDR, 0 P
  std::uint32_t frameNumber = 0;
  std::uint32_t rtpTimestamp = 0;
  std::uint64_t ptsUs = 0;
  std::uint16_t hostLatency = 0;
  bool usedFec = false;
};

}  // namespace quarro::client::video
