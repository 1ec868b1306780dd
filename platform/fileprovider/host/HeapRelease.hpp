// Giving back to the system what a large listing passed through: glibc keeps the pages of freed memory
// otherwise, and the rows, items and copies of a folder of a million entries are several times what the
// replica keeps of it.
#pragma once

#include <malloc.h>

#include <cstddef>

namespace quarro::platform::fileprovider {

// A listing of this many entries or more gives back what it left free.
inline constexpr std::size_t kLargeListing = 10000;

inline void giveBackFreedMemory() {
  ::malloc_trim(0);
}

}  // namespace quarro::platform::fileprovider
