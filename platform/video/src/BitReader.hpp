// Reads the bits of a parameter set's payload (emulation-prevention bytes already removed), with the
// Exp-Golomb codes of H.264 and HEVC. Reading past the end sets a flag instead of failing at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarro::platform::video {

class BitReader {
 public:
  explicit BitReader(const std::vector<std::uint8_t>& rbsp) : data_(rbsp) {}

  std::uint32_t bits(int count);  // up to 32
  bool flag() { return bits(1) != 0; }
  void skip(int count);
  std::uint32_t ue();  // unsigned Exp-Golomb
  std::int32_t se();   // signed Exp-Golomb
  // True once a read went past the end or met a code longer than 32 bits.
  bool overrun() const noexcept { return overrun_; }

 private:
  const std::vector<std::uint8_t>& data_;
  std::size_t position_ = 0;  // in bits
  bool overrun_ = false;
};

// The payload of a NAL unit: the header bytes skipped and every 00 00 03 turned back into 00 00.
std::vector<std::uint8_t> unitPayload(const std::vector<std::uint8_t>& unit, std::size_t headerBytes);

}  // namespace quarro::platform::video
