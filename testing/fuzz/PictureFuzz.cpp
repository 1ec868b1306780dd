// Picture bytes as an image address answers them (avatars, logos): PNG or JPEG, told apart by their first
// bytes, and each decoder on its own.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzTarget.hpp"
#include "quarro/platform/ui/Bitmap.hpp"

using quarro::platform::ui::Bitmap;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  if (auto picture = Bitmap::decode(bytes);
      picture &&
      (*picture)->pixels.size() != std::size_t((*picture)->width) * std::size_t((*picture)->height))
    __builtin_trap();
  (void)Bitmap::fromJpeg(bytes);
  (void)Bitmap::fromPng(bytes);
  return 0;
}
