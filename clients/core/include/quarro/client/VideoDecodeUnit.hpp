// One access unit of Annex-B video handed to the listener; the bytes live only during the callback.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarro::client {

struct VideoDecodeUnit {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::int32_t frameType = 0;  // 1 IDR, 0 other
  std::uint32_t frameNumber = 0;
  std::uint64_t ptsUs = 0;
  std::int32_t codec = 0;
  std::uint8_t reserved0 = 0;
  std::int32_t reserved1 = 1;
};

}  // namespace quarro::client
