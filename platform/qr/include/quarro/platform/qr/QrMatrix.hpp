// A QR symbol as a square of dark and light modules, made from the exact bytes of a text (8-bit mode, so
// case and UTF-8 are kept). Row 0 is the top; the quiet zone is not part of it.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "quarro/platform/qr/QrError.hpp"

namespace quarro::platform::qr {

enum class ErrorCorrection { low, medium, quartile, high };

class QrMatrix {
 public:
  QrMatrix(int size, std::vector<std::uint8_t> dark) : size_(size), dark_(std::move(dark)) {}

  // Modules per side (21 for version 1, 4 more per version).
  int size() const { return size_; }
  bool isDark(int x, int y) const { return dark_[static_cast<std::size_t>(y) * size_ + x] != 0; }

 private:
  int size_;
  std::vector<std::uint8_t> dark_;  // one byte per module, row after row
};

// The smallest symbol that holds `text` at `level`.
std::expected<QrMatrix, QrError> encodeQr(std::string_view text,
                                          ErrorCorrection level = ErrorCorrection::medium);

}  // namespace quarro::platform::qr
