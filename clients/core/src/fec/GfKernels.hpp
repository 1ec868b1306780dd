// Region operations of GF(2^8): the multiply-accumulate loops that carry all Reed-Solomon work, with
// AVX2 and SSSE3 forms picked by a run-time CPU check and a table-driven scalar fallback.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarro::client::fec {

enum class KernelLevel { Scalar, Ssse3, Avx2 };

// The best level this CPU runs.
KernelLevel detectedKernelLevel();

// dst[i] ^= c * src[i]
void mulAddRegion(std::uint8_t* dst, const std::uint8_t* src, std::uint8_t c, std::size_t n);
// dst[i] = c * src[i]; dst may equal src.
void mulRegion(std::uint8_t* dst, const std::uint8_t* src, std::uint8_t c, std::size_t n);

// The same at a given level (which the CPU must support); lets tests compare every form.
void mulAddRegionAt(KernelLevel level, std::uint8_t* dst, const std::uint8_t* src, std::uint8_t c,
                    std::size_t n);
void mulRegionAt(KernelLevel level, std::uint8_t* dst, const std::uint8_t* src, std::uint8_t c,
                 std::size_t n);

}  // namespace quarro::client::fec
