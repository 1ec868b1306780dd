// GF(2^8) region kernels. The vector forms split each byte into nibbles and look both up with a byte
// shuffle in the coefficient's two 16-entry product tables.
#include "fec/GfKernels.hpp"

#include <immintrin.h>

#include <cstring>

#include "fec/GaloisField.hpp"

namespace quarro::client::fec {
namespace {

// Multiplies a byte region by one coefficient, with Accumulate choosing at compile time between
// XORing the products into dst and overwriting it. Public calls pass through regionAt, which picks
// a kernel by level: the plain functions use kLevel, probed once during static initialisation, and
// the At functions use the level the caller names. The vector kernels handle whole 16, 32 or 64
// byte steps and leave the remaining bytes to scalarRegion, so any n works and no alignment is
// needed.
template <bool Accumulate>
void scalarRegion(std::uint8_t* dst, const std::uint8_t* src, std::uint8_t c, std::size_t n) {
  const std::uint8_t* row = GaloisField::mulRow(c);
  for (std::size_t i = 0; i < n; ++i) {
    if constexpr (Accumulate) {
      dst[i] ^= row[src[i]];
    } else {
      dst[i] = row[src[i]];
    }
  }
}

template <bool Accumulate>
__attribute__((target("ssse3"))) void ssse3Region(std::uint8_t* dst, const std::uint8_t* src, std::uint8_t c,
                                                  std::size_t n) {
  // The first 16 bytes hold c times each low nibble, the next 16 c times each high nibble.
  // Multiplication distributes over XOR, so for byte 0xB7 the product is lo[0x7] ^ hi[0xB].
  const std::uint8_t* tables = GaloisField::nibbleTables(c);
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tables));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tables + 16));
  const __m128i mask = _mm_set1_epi8(0x0F);
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i pl = _mm_shuffle_epi8(lo, _mm_and_si128(s, mask));
    // There is no per-byte shift, so the 64-bit shift drags bits of the neighbouring byte into
    // each upper nibble. The mask clears them; left in, a set top bit would make the shuffle
    // return zero.
    const __m128i ph = _mm_shuffle_epi8(hi, _mm_and_si128(_mm_srli_epi64(s, 4), mask));
    __m128i p = _mm_xor_si128(pl, ph);
    if constexpr (Accumulate)
      p = _mm_xor_si128(p, _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), p);
  }
  scalarRegion<Accumulate>(dst + i, src + i, c, n - i);
}

// The 256-bit shuffle looks up within each 128-bit half separately, so lo and hi must carry the
// same 16-entry table in both halves.
__attribute__((target("avx2"))) inline __m256i avx2Product(__m256i lo, __m256i hi, __m256i mask, __m256i s) {
  const __m256i pl = _mm256_shuffle_epi8(lo, _mm256_and_si256(s, mask));
  const __m256i ph = _mm256_shuffle_epi8(hi, _mm256_and_si256(_mm256_srli_epi64(s, 4), mask));
  return _mm256_xor_si256(pl, ph);
}

template <bool Accumulate>
__attribute__((target("avx2"))) void avx2Region(std::uint8_t* dst, const std::uint8_t* src, std::uint8_t c,
                                                std::size_t n) {
  const std::uint8_t* tables = GaloisField::nibbleTables(c);
  const __m256i lo = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tables)));
  const __m256i hi =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tables + 16)));
  const __m256i mask = _mm256_set1_epi8(0x0F);
  std::size_t i = 0;
  // Both halves are loaded before either is stored, which keeps dst == src correct. With n = 100,
  // this loop takes 64 bytes, the next one 32, and the scalar tail the last 4.
  for (; i + 64 <= n; i += 64) {
    __m256i p0 = avx2Product(lo, hi, mask, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)));
    __m256i p1 =
        avx2Product(lo, hi, mask, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 32)));
    if constexpr (Accumulate) {
      p0 = _mm256_xor_si256(p0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i)));
      p1 = _mm256_xor_si256(p1, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i + 32)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), p0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 32), p1);
  }
  for (; i + 32 <= n; i += 32) {
    __m256i p = avx2Product(lo, hi, mask, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)));
    if constexpr (Accumulate)
      p = _mm256_xor_si256(p, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), p);
  }
  scalarRegion<Accumulate>(dst + i, src + i, c, n - i);
}

bool cpuRuns(KernelLevel level) {
  // The probe for kLevel runs during static initialisation, so the CPU feature data is set up here
  // rather than relying on startup order.
  __builtin_cpu_init();
  switch (level) {
    case KernelLevel::Scalar:
      return true;
    case KernelLevel::Ssse3:
      return __builtin_cpu_supports("ssse3");
    case KernelLevel::Avx2:
      return __builtin_cpu_supports("avx2");
    case KernelLevel::Avx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    case KernelLevel::Avx512Gfni:
      return cpuRuns(KernelLevel::Avx512) && __builtin_cpu_supports("gfni");
  }
  return false;
}

// Ordered from weakest to strongest: probeLevel keeps the last level that runs, and
// supportedKernelLevels returns them in this order. A new level has to be inserted at its rank.
constexpr KernelLevel kAllLevels[] = {KernelLevel::Scalar, KernelLevel::Ssse3, KernelLevel::Avx2,
                                      KernelLevel::Avx512, KernelLevel::Avx512Gfni};

KernelLevel probeLevel() {
  KernelLevel best = KernelLevel::Scalar;
  for (KernelLevel level : kAllLevels) {
    if (cpuRuns(level)) best = level;
  }
  return best;
}

// Before this initialiser runs the value is zero, which is Scalar, so a call from another file's
// static initialiser still gets a level every CPU can run.
const KernelLevel kLevel = probeLevel();

template <bool Accumulate>
void regionAt(KernelLevel level, std::uint8_t* dst, const std::uint8_t* src, std::uint8_t c, std::size_t n) {
  switch (level) {
    // Both AVX-512 levels share the AVX2 kernel for single regions.
    case KernelLevel::Avx512Gfni:
    case KernelLevel::Avx512:
    case KernelLevel::Avx2:
      avx2Region<Accumulate>(dst, src, c, n);
      return;
    case KernelLevel::Ssse3:
      ssse3Region<Accumulate>(dst, src, c, n);
      return;
    case KernelLevel::Scalar:
      scalarRegion<Accumulate>(dst, src, c, n);
      return;
  }
}

}  // namespace

KernelLevel detectedKernelLevel() {
  return kLevel;
}

std::vector<KernelLevel> supportedKernelLevels() {
  std::vector<KernelLevel> levels;
  for (KernelLevel level : kAllLevels) {
    if (cpuRuns(level)) levels.push_back(level);
  }
  return levels;
}

const char* toString(KernelLevel level) {
  switch (level) {
    case KernelLevel::Scalar:
      return "scalar";
    case KernelLevel::Ssse3:
      return "SSSE3";
    case KernelLevel::Avx2:
      return "AVX2";
    case KernelLevel::Avx512:
      return "AVX-512";
    case KernelLevel::Avx512Gfni:
      return "AVX-512 GFNI";
  }
  return "unknown";
}

// Takes no shortcut for c of 0 or 1, so those coefficients also go through the chosen kernel's
// tables.
void mulAddRegionAt(KernelLevel level, std::uint8_t* dst, const std::uint8_t* src, std::uint8_t c,
                    std::size_t n) {
  regionAt<true>(level, dst, src, c, n);
}

void mulRegionAt(KernelLevel level, std::uint8_t* dst, const std::uint8_t* src, std::uint8_t c,
                 std::size_t n) {
  regionAt<false>(level, dst, src, c, n);
}

void mulAddRegion(std::uint8_t* dst, const std::uint8_t* src, std::uint8_t c, std::size_t n) {
  // Adding zero times src leaves dst as it is, so neither region is touched.
  if (c == 0 || n == 0) return;
  regionAt<true>(kLevel, dst, src, c, n);
}

void mulRegion(std::uint8_t* dst, const std::uint8_t* src, std::uint8_t c, std::size_t n) {
  // Leaves before memset and memmove, which require valid pointers even for a zero length.
  if (n == 0) return;
  if (c == 0) {
    std::memset(dst, 0, n);
  } else if (c == 1) {
    if (dst != src) std::memmove(dst, src, n);
  } else {
    regionAt<false>(kLevel, dst, src, c, n);
  }
}

}  // namespace quarro::client::fec
