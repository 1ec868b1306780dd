// GF(2^8) matrix products over regions. Each vector form walks the regions a few vectors at a time and,
// for each step, runs through every source once while a group of outputs stays in registers. The shuffle
// forms look up both nibbles of a byte in the coefficient's two 16-entry product tables; the GFNI form
// multiplies by the coefficient's bit matrix in one affine instruction.
#include "fec/GfDotProduct.hpp"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <utility>

#include "fec/GaloisField.hpp"

namespace quarro::client::fec {
namespace {

// One pass over the sources for a group of outputs.
struct Pass {
  const std::uint8_t* tables;  // the group's first output, column 0
  std::size_t tableStride;     // bytes from one column's tables to the next
  // Points at the group's first output in column 0, as tables does, but one byte per coefficient.
  // The scalar code reads these instead of the tables.
  const std::uint8_t* coefficients;
  // The matrix's full row count, even when the group covers fewer rows, because coefficients lie
  // column by column.
  std::size_t coefficientStride;
  std::size_t cols;
  const std::uint8_t* const* sources;
  std::uint8_t* const* outputs;  // the group's first output
  // Length in bytes of every source and output region.
  std::size_t n;
};

using Kernel = void (*)(const Pass&);

// Bytes [from, n) of `rows` outputs, by the multiplication table.
void scalarRows(const Pass& p, std::size_t rows, std::size_t from) {
  for (std::size_t r = 0; r < rows; ++r) {
    std::uint8_t* out = p.outputs[r];
    // Clears only from the given offset, since a vector kernel may already have written the bytes
    // before it. Outputs must not overlap sources, which are read after this.
    std::memset(out + from, 0, p.n - from);
    for (std::size_t c = 0; c < p.cols; ++c) {
      // With a stride of 6, column 2 and row 1 of the group are found at index 13.
      const std::uint8_t coefficient = p.coefficients[c * p.coefficientStride + r];
      if (coefficient == 0) continue;
      const std::uint8_t* row = GaloisField::mulRow(coefficient);
      const std::uint8_t* src = p.sources[c];
      // Addition in this field is XOR, so each source's products are folded in one after the
      // other.
      for (std::size_t i = from; i < p.n; ++i) out[i] ^= row[src[i]];
    }
  }
}

// Copying through memcpy allows any alignment, which matters because the tables are stored as
// plain bytes.
std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Computes N outputs 16 bytes at a time. The sums stay in acc while the sources are walked, and
// the outputs are written once per step.
template <int N>
__attribute__((target("ssse3"))) void ssse3Kernel(const Pass& p) {
  const __m128i mask = _mm_set1_epi8(0x0F);
  std::size_t i = 0;
  for (; i + 16 <= p.n; i += 16) {
    __m128i acc[N];
#pragma GCC unroll 16
    for (int k = 0; k < N; ++k) acc[k] = _mm_setzero_si128();
    const std::uint8_t* t = p.tables;
    for (std::size_t c = 0; c < p.cols; ++c, t += p.tableStride) {
      const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.sources[c] + i));
      const __m128i lo = _mm_and_si128(s, mask);
      // There is no shift on single bytes, so 64-bit lanes are shifted and the mask removes the
      // bits that came from the neighbouring byte. A byte 0xB7 splits into 7 and 0x0B.
      const __m128i hi = _mm_and_si128(_mm_srli_epi64(s, 4), mask);
#pragma GCC unroll 16
      for (int k = 0; k < N; ++k) {
        // Each output owns 32 bytes of a column's tables: products of the low nibble, then those
        // of the high one. Their XOR is the product of the whole byte.
        const __m128i tl = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 32 * k));
        const __m128i th = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 32 * k + 16));
        acc[k] = _mm_xor_si128(acc[k], _mm_xor_si128(_mm_shuffle_epi8(tl, lo), _mm_shuffle_epi8(th, hi)));
      }
    }
#pragma GCC unroll 16
    for (int k = 0; k < N; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(p.outputs[k] + i), acc[k]);
  }
  // Fewer than 16 bytes are left here, and the scalar code finishes them for the same N outputs.
  if (i < p.n) scalarRows(p, N, i);
}

// Handles 32 * U bytes at offset i for N outputs. The caller guarantees that many bytes remain in
// each region.
template <int N, int U>
__attribute__((target("avx2"), always_inline)) inline void avx2Step(const Pass& p, std::size_t i) {
  const __m256i mask = _mm256_set1_epi8(0x0F);
  __m256i acc[N][U];
#pragma GCC unroll 16
  for (int k = 0; k < N; ++k) {
#pragma GCC unroll 4
    for (int u = 0; u < U; ++u) acc[k][u] = _mm256_setzero_si256();
  }
  const std::uint8_t* t = p.tables;
  for (std::size_t c = 0; c < p.cols; ++c, t += p.tableStride) {
    const std::uint8_t* src = p.sources[c] + i;
    __m256i lo[U], hi[U];
#pragma GCC unroll 4
    for (int u = 0; u < U; ++u) {
      const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32 * u));
      lo[u] = _mm256_and_si256(s, mask);
      hi[u] = _mm256_and_si256(_mm256_srli_epi64(s, 4), mask);
    }
#pragma GCC unroll 16
    for (int k = 0; k < N; ++k) {
      // The AVX2 shuffle looks up within each 128-bit half on its own, so both halves need a copy
      // of the table.
      const __m256i tl =
          _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 32 * k)));
      const __m256i th =
          _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 32 * k + 16)));
#pragma GCC unroll 4
      for (int u = 0; u < U; ++u) {
        acc[k][u] = _mm256_xor_si256(
            acc[k][u], _mm256_xor_si256(_mm256_shuffle_epi8(tl, lo[u]), _mm256_shuffle_epi8(th, hi[u])));
      }
    }
  }
#pragma GCC unroll 16
  for (int k = 0; k < N; ++k) {
#pragma GCC unroll 4
    for (int u = 0; u < U; ++u) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(p.outputs[k] + i + 32 * u), acc[k][u]);
    }
  }
}

template <int N>
__attribute__((target("avx2"))) void avx2Kernel(const Pass& p) {
  std::size_t i = 0;
  // For n = 100 this covers 64 bytes, the single-vector step below 32 more, and the scalar code
  // the last 4.
  for (; i + 64 <= p.n; i += 64) avx2Step<N, 2>(p, i);
  for (; i + 32 <= p.n; i += 32) avx2Step<N, 1>(p, i);
  if (i < p.n) scalarRows(p, N, i);
}

// GCC 12's AVX-512 intrinsics pass an undefined vector as the unused merge source, which its own
// uninitialised-use check then reports.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// The AVX-512 forms finish a region with masked loads and stores instead of a scalar tail.
__attribute__((target("avx512f,avx512bw"))) inline __mmask64 tailMask(std::size_t left) {
  // Shifting a 64-bit value by 64 is undefined, so a full vector gets its mask separately. With 5
  // bytes left the mask is 0x1F.
  return left >= 64 ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
}

// The tail mask applies only when U is 1. Wider steps ignore it and touch 64 * U whole bytes, so
// they may run only where that much remains.
template <int N, int U>
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void avx512Step(const Pass& p,
                                                                                  std::size_t i,
                                                                                  __mmask64 tail) {
  const __m512i mask = _mm512_set1_epi8(0x0F);
  __m512i acc[N][U];
#pragma GCC unroll 16
  for (int k = 0; k < N; ++k) {
#pragma GCC unroll 4
    for (int u = 0; u < U; ++u) acc[k][u] = _mm512_setzero_si512();
  }
  const std::uint8_t* t = p.tables;
  for (std::size_t c = 0; c < p.cols; ++c, t += p.tableStride) {
    const std::uint8_t* src = p.sources[c] + i;
    __m512i lo[U], hi[U];
#pragma GCC unroll 4
    for (int u = 0; u < U; ++u) {
      // The masked load zeroes the bytes outside the mask and does not fault on them, so it may
      // start near the end of a region.
      const __m512i s = U == 1 ? _mm512_maskz_loadu_epi8(tail, src) : _mm512_loadu_si512(src + 64 * u);
      lo[u] = _mm512_and_si512(s, mask);
      hi[u] = _mm512_and_si512(_mm512_srli_epi64(s, 4), mask);
    }
#pragma GCC unroll 16
    for (int k = 0; k < N; ++k) {
      // As with AVX2, the shuffle stays within 128-bit lanes, so the table is repeated in all
      // four.
      const __m512i tl =
          _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 32 * k)));
      const __m512i th =
          _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 32 * k + 16)));
#pragma GCC unroll 4
      for (int u = 0; u < U; ++u) {
        // 0x96 is the truth table of a three-way XOR: bits 1, 2, 4 and 7 are set, the indexes with
        // an odd number of ones. One instruction thus adds both nibble products to the sum.
        acc[k][u] = _mm512_ternarylogic_epi64(acc[k][u], _mm512_shuffle_epi8(tl, lo[u]),
                                              _mm512_shuffle_epi8(th, hi[u]), 0x96);
      }
    }
  }
#pragma GCC unroll 16
  for (int k = 0; k < N; ++k) {
#pragma GCC unroll 4
    for (int u = 0; u < U; ++u) {
      if (U == 1) {
        // Bytes past the region's end lie outside the mask and keep their old contents.
        _mm512_mask_storeu_epi8(p.outputs[k] + i, tail, acc[k][u]);
      } else {
        _mm512_storeu_si512(p.outputs[k] + i + 64 * u, acc[k][u]);
      }
    }
  }
}

template <int N>
__attribute__((target("avx512f,avx512bw"))) void avx512Kernel(const Pass& p) {
  std::size_t i = 0;
  for (; i + 128 <= p.n; i += 128) avx512Step<N, 2>(p, i, ~__mmask64{0});
  // For n = 200 the loop above covers 128 bytes, this one a full 64, then 8 under mask 0xFF. The
  // offset may end beyond n, so it is not used afterwards.
  for (; i < p.n; i += 64) avx512Step<N, 1>(p, i, tailMask(p.n - i));
}

// Same shape as the AVX-512 step, with the same rule for the tail, but it needs no nibble split:
// each table entry is one 8-byte matrix.
template <int N, int U>
__attribute__((target("avx512f,avx512bw,gfni"), always_inline)) inline void gfniStep(const Pass& p,
                                                                                     std::size_t i,
                                                                                     __mmask64 tail) {
  __m512i acc[N][U];
#pragma GCC unroll 16
  for (int k = 0; k < N; ++k) {
#pragma GCC unroll 4
    for (int u = 0; u < U; ++u) acc[k][u] = _mm512_setzero_si512();
  }
  const std::uint8_t* t = p.tables;
  for (std::size_t c = 0; c < p.cols; ++c, t += p.tableStride) {
    const std::uint8_t* src = p.sources[c] + i;
    __m512i s[U];
#pragma GCC unroll 4
    for (int u = 0; u < U; ++u) {
      s[u] = U == 1 ? _mm512_maskz_loadu_epi8(tail, src) : _mm512_loadu_si512(src + 64 * u);
    }
#pragma GCC unroll 16
    for (int k = 0; k < N; ++k) {
      // The affine instruction takes a matrix for each group of 8 bytes, so the coefficient's
      // matrix is repeated across the vector. The zero in the call below means that no constant is
      // added.
      const __m512i m = _mm512_set1_epi64(static_cast<long long>(load64(t + 8 * k)));
#pragma GCC unroll 4
      for (int u = 0; u < U; ++u)
        acc[k][u] = _mm512_xor_si512(acc[k][u], _mm512_gf2p8affine_epi64_epi8(s[u], m, 0));
    }
  }
#pragma GCC unroll 16
  for (int k = 0; k < N; ++k) {
#pragma GCC unroll 4
    for (int u = 0; u < U; ++u) {
      if (U == 1) {
        _mm512_mask_storeu_epi8(p.outputs[k] + i, tail, acc[k][u]);
      } else {
        _mm512_storeu_si512(p.outputs[k] + i + 64 * u, acc[k][u]);
      }
    }
  }
}

template <int N>
__attribute__((target("avx512f,avx512bw,gfni"))) void gfniKernel(const Pass& p) {
  std::size_t i = 0;
  // Few outputs leave registers for four vectors a step: longer runs of each source per visit.
  if constexpr (N <= 4) {
    // With N = 4 and n = 300, one step covers 256 bytes and the masked step takes the last 44.
    for (; i + 256 <= p.n; i += 256) gfniStep<N, 4>(p, i, ~__mmask64{0});
  }
  for (; i + 128 <= p.n; i += 128) gfniStep<N, 2>(p, i, ~__mmask64{0});
  for (; i < p.n; i += 64) gfniStep<N, 1>(p, i, tailMask(p.n - i));
}

#pragma GCC diagnostic pop

// Builds the kernel list so that entry k handles k + 1 outputs. It takes class templates because a
// function template cannot be passed as a template argument, which is why each kernel has a small
// wrapper struct below.
template <template <int> class K, int... N>
constexpr std::array<Kernel, sizeof...(N)> kernels(std::integer_sequence<int, N...>) {
  return {K<N + 1>::run...};
}

template <int N>
struct Ssse3 {
  static void run(const Pass& p) { ssse3Kernel<N>(p); }
};
template <int N>
struct Avx2 {
  static void run(const Pass& p) { avx2Kernel<N>(p); }
};
template <int N>
struct Avx512 {
  static void run(const Pass& p) { avx512Kernel<N>(p); }
};
template <int N>
struct Gfni {
  static void run(const Pass& p) { gfniKernel<N>(p); }
};

// Outputs per pass: as many as the level's registers hold beside the sources and tables.
constexpr auto kSsse3Kernels = kernels<Ssse3>(std::make_integer_sequence<int, 4>{});
constexpr auto kAvx2Kernels = kernels<Avx2>(std::make_integer_sequence<int, 4>{});
// AVX-512 has 32 vector registers against 16 for AVX2, so groups can be twice as large. Eight
// outputs of two vectors each take 16 registers for the sums.
constexpr auto kAvx512Kernels = kernels<Avx512>(std::make_integer_sequence<int, 8>{});
constexpr auto kGfniKernels = kernels<Gfni>(std::make_integer_sequence<int, 8>{});

// Size of one coefficient's table. setColumns lays the tables out by this value and apply computes
// offsets from it, so it must match the strides inside the kernels.
std::size_t tableBytes(KernelLevel level) {
  switch (level) {
    case KernelLevel::Scalar:
      return 0;
    case KernelLevel::Avx512Gfni:
      return 8;
    case KernelLevel::Ssse3:
    case KernelLevel::Avx2:
    case KernelLevel::Avx512:
      return 32;
  }
  return 0;
}

}  // namespace

// The level fixes the table format and the kernels, so it must be one that the running CPU
// supports; apply calls them without checking.
GfDotProduct::GfDotProduct(KernelLevel level) : level_(level) {}

// Takes the matrix row by row and reorders it for setColumns.
void GfDotProduct::setMatrix(const std::uint8_t* matrix, std::size_t rows, std::size_t cols) {
  transposed_.resize(rows * cols);
  for (std::size_t r = 0; r < rows; ++r) {
    // In a matrix of 2 rows and 3 columns, row 0, column 1 moves from index 1 to index 2.
    for (std::size_t c = 0; c < cols; ++c) transposed_[c * rows + r] = matrix[r * cols + c];
  }
  setColumns(transposed_.data(), rows, cols);
}

// Takes the coefficients column by column and copies them, so the caller's buffer is free
// afterwards. Tables are laid out in the same order, which lets a kernel advance by one fixed
// stride per source.
void GfDotProduct::setColumns(const std::uint8_t* columns, std::size_t rows, std::size_t cols) {
  rows_ = rows;
  cols_ = cols;
  const std::size_t count = rows * cols;
  coefficients_.assign(columns, columns + count);
  const std::size_t entry = tableBytes(level_);
  // The scalar level has entries of size 0, so its table buffer stays empty and the coefficients
  // alone are used.
  tables_.resize(count * entry);
  std::uint8_t* out = tables_.data();
  if (level_ == KernelLevel::Avx512Gfni) {
    const std::uint64_t* matrices = GaloisField::affineMatrices();
    for (std::size_t i = 0; i < count; ++i) std::memcpy(out + 8 * i, &matrices[columns[i]], 8);
  } else if (entry != 0) {
    const std::uint8_t* nibbles = GaloisField::allNibbleTables();
    for (std::size_t i = 0; i < count; ++i) std::memcpy(out + 32 * i, nibbles + 32 * columns[i], 32);
  }
}

// Sets byte i of output r to the XOR over all columns c of coefficient (r, c) times byte i of
// source c. Previous output contents are overwritten. The matrix must be set first, and there must
// be one source per column and one output per row, each of n bytes.
void GfDotProduct::apply(const std::uint8_t* const* sources, std::uint8_t* const* outputs,
                         std::size_t n) const {
  if (n == 0) return;
  // A sum over no sources is zero, so the outputs are only cleared.
  if (cols_ == 0) {
    for (std::size_t r = 0; r < rows_; ++r) std::memset(outputs[r], 0, n);
    return;
  }
  const std::size_t entry = tableBytes(level_);
  std::span<const Kernel> group;
  switch (level_) {
    case KernelLevel::Scalar:
      break;
    case KernelLevel::Ssse3:
      group = kSsse3Kernels;
      break;
    case KernelLevel::Avx2:
      group = kAvx2Kernels;
      break;
    case KernelLevel::Avx512:
      group = kAvx512Kernels;
      break;
    case KernelLevel::Avx512Gfni:
      group = kGfniKernels;
      break;
  }
  if (group.empty()) {
    scalarRows(Pass{nullptr, 0, coefficients_.data(), rows_, cols_, sources, outputs, n}, rows_, 0);
    return;
  }
  for (std::size_t r0 = 0; r0 < rows_; r0 += group.size()) {
    // With 10 rows and groups of eight, the first pass takes 8 outputs and the second the
    // remaining 2, through entries 7 and 1 of the list.
    const std::size_t count = std::min(group.size(), rows_ - r0);
    // The start moves with the group but the stride spans all rows. With 10 rows and 32-byte
    // entries, the second group starts at byte 256 and finds its next column 320 bytes further on.
    const Pass pass{tables_.data() + r0 * entry,
                    rows_ * entry,
                    coefficients_.data() + r0,
                    rows_,
                    cols_,
                    sources,
                    outputs + r0,
                    n};
    group[count - 1](pass);
  }
}

}  // namespace quarro::client::fec
