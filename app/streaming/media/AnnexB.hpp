// Splitting Annex-B bytes at their start codes, and the 4-byte length prefix of the length-prefixed form.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "streaming/media/NALCodec.hpp"
#include "streaming/media/NALUnit.hpp"

namespace quarro::app {

struct AnnexB {
  AnnexB() = delete;

  // The units behind every 00 00 01 and 00 00 00 01, in order; bytes before the first start code and empty
  // units are dropped. Fewer than 3 bytes, or no start code, give none.
  static std::vector<NALUnit> parseNALUs(std::span<const std::uint8_t> data, NALCodec codec);
  // The length of `bytes` as a 32-bit big-endian number, then the bytes.
  static std::vector<std::uint8_t> avccPrefixed(std::span<const std::uint8_t> bytes);
};

}  // namespace quarro::app
