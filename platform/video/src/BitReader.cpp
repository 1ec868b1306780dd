// Bit and Exp-Golomb reading over a payload, and the removal of emulation-prevention bytes.
#include "BitReader.hpp"

namespace quarro::platform::video {

// Takes the highest bit of a byte first. A read that crosses the end gives 0, not the bits
// gathered so far, and leaves the position at the end.
std::uint32_t BitReader::bits(int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) {
    if (position_ >= data_.size() * 8) {
      overrun_ = true;
      return 0;
    }
    const std::uint8_t byte = data_[position_ / 8];
    value = value << 1 | ((byte >> (7 - position_ % 8)) & 1u);
    ++position_;
  }
  return value;
}

void BitReader::skip(int count) {
  position_ += static_cast<std::size_t>(count);
  if (position_ > data_.size() * 8) overrun_ = true;
}

// Counts n zero bits up to the first 1, then adds the next n bits to 2^n - 1: 00101 has n = 2 and
// a suffix of 1, which gives 3 + 1 = 4.
std::uint32_t BitReader::ue() {
  int zeros = 0;
  while (!overrun_ && bits(1) == 0) {
    if (++zeros > 31) {
      overrun_ = true;
      return 0;
    }
  }
  if (overrun_) return 0;
  const std::uint64_t value = (std::uint64_t{1} << zeros) - 1 + bits(zeros);
  if (value > 0xFFFFFFFEu) overrun_ = true;
  return static_cast<std::uint32_t>(value);
}

// Odd codes are positive and even ones negative: 3 gives 2, 4 gives -2.
std::int32_t BitReader::se() {
  const std::uint32_t k = ue();
  const auto magnitude = static_cast<std::int32_t>((k + 1) / 2);
  return (k & 1u) ? magnitude : -magnitude;
}

std::vector<std::uint8_t> unitPayload(const std::vector<std::uint8_t>& unit, std::size_t headerBytes) {
  std::vector<std::uint8_t> out;
  out.reserve(unit.size());
  int zeros = 0;
  for (std::size_t i = headerBytes; i < unit.size(); ++i) {
    const std::uint8_t b = unit[i];
    if (zeros >= 2 && b == 3) {
      // Counting restarts after a dropped 3, so 00 00 03 00 00 03 loses both.
      zeros = 0;
      continue;
    }
    zeros = b == 0 ? zeros + 1 : 0;
    out.push_back(b);
  }
  return out;
}

}  // namespace quarro::platform::video
