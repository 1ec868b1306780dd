// Start-code scanning and length prefixing.
#include "streaming/media/AnnexB.hpp"

#include <algorithm>
#include <cassert>
#include <limits>

namespace quarro::app {

// Works in two passes: the first records where each start code ends and how long it is, the second
// cuts the units between them.
std::vector<NALUnit> AnnexB::parseNALUs(std::span<const std::uint8_t> data, NALCodec codec) {
  std::vector<NALUnit> units;
  if (data.size() < 3) return units;
  struct StartCode {
    std::size_t end;
    std::size_t length;
  };
  std::vector<StartCode> codes;
  std::size_t i = 0;
  while (i + 3 <= data.size()) {
    if (data[i] == 0 && data[i + 1] == 0) {
      if (data[i + 2] == 1) {
        codes.push_back({i + 3, 3});
        i += 3;
        continue;
      }
      // Taking all four bytes at once keeps the leading zero out of the previous unit. In a longer
      // run of zeros, the earlier ones stay with that unit.
      if (i + 4 <= data.size() && data[i + 2] == 0 && data[i + 3] == 1) {
        codes.push_back({i + 4, 4});
        i += 4;
        continue;
      }
    }
    ++i;
  }
  for (std::size_t k = 0; k < codes.size(); ++k) {
    const std::size_t begin = codes[k].end;
    // For 00 00 01 67 00 00 00 01 68, the second code ends at 8 with length 4, so the first unit
    // is bytes 3 to 4, just 67.
    const std::size_t end = k + 1 < codes.size() ? codes[k + 1].end - codes[k + 1].length : data.size();
    // Back-to-back start codes leave nothing between them; skipping here also guarantees that the
    // header byte read below exists.
    if (end <= begin) continue;
    NALUnit unit;
    unit.bytes.assign(data.begin() + static_cast<std::ptrdiff_t>(begin),
                      data.begin() + static_cast<std::ptrdiff_t>(end));
    const std::uint8_t header = unit.bytes[0];
    // HEVC keeps the type in the six bits below the top one, so 0x40 gives 32; otherwise the low
    // five bits count, so 0x67 gives 7.
    unit.type = codec == NALCodec::hevc ? (header >> 1) & 0x3F : header & 0x1F;
    units.push_back(std::move(unit));
  }
  return units;
}

std::vector<std::uint8_t> AnnexB::avccPrefixed(std::span<const std::uint8_t> bytes) {
  // No decode unit comes near 4 GiB; a longer one is a programming error.
  assert(bytes.size() <= std::numeric_limits<std::uint32_t>::max());
  const auto n = static_cast<std::uint32_t>(bytes.size());
  std::vector<std::uint8_t> out(bytes.size() + 4);
  // Most significant byte first: 258 bytes give the prefix 00 00 01 02.
  out[0] = static_cast<std::uint8_t>(n >> 24);
  out[1] = static_cast<std::uint8_t>(n >> 16);
  out[2] = static_cast<std::uint8_t>(n >> 8);
  out[3] = static_cast<std::uint8_t>(n);
  std::copy(bytes.begin(), bytes.end(), out.begin() + 4);
  return out;
}

}  // namespace quarro::app
