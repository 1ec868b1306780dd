// Region operations of GF(2^8), with AVX2 and SSSE3 forms picked by a run-time CPU check and a
// table-driven scalar fallback. The CPU levels are shared with GfDotProduct, which carries the
// Reed-Solomon work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarro::client::fec {

// Avx512 is AVX-512BW with byte shuffles; Avx512Gfni multiplies with the GFNI affine instruction.
enum class KernelLevel { Scalar, Ssse3, Avx2, Avx512, Avx512Gfni };

// The best level this CPU runs.
KernelLevel detectedKernelLevel();
// Every level this CPU runs, Scalar first.
std::vector<KernelLevel> supportedKernelLevels();
const char* toString(KernelLevel level);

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
