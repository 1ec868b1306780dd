// Nearest-neighbour drawing: a bitmap pixel takes the colour of the module it falls in, or light outside.
#include "quarro/platform/qr/QrBitmap.hpp"

#include <algorithm>

namespace quarro::platform::qr {

namespace {

// Keeps a careless scale from asking for gigabytes.
constexpr long long kMaxSide = 16384;

}  // namespace

std::expected<RgbaBitmap, QrError> renderQr(const QrMatrix& matrix, int scale, int quietZone) {
  if (scale < 1 || quietZone < 0) {
    return std::unexpected(
        QrError{QrErrorCode::invalidScale, "the scale must be 1 or more and the quiet zone 0 or more"});
  }
  long long side = (static_cast<long long>(matrix.size()) + 2LL * quietZone) * scale;
  if (side > kMaxSide)
    return std::unexpected(QrError{QrErrorCode::invalidScale, "the QR bitmap would be too large"});

  RgbaBitmap bitmap;
  bitmap.width = bitmap.height = static_cast<int>(side);
  bitmap.pixels.assign(static_cast<std::size_t>(side * side * 4), 0xff);  // opaque white
  for (int y = 0; y < matrix.size(); ++y) {
    for (int x = 0; x < matrix.size(); ++x) {
      if (!matrix.isDark(x, y)) continue;
      for (int row = 0; row < scale; ++row) {
        auto py = static_cast<std::size_t>((y + quietZone) * scale + row);
        auto px = static_cast<std::size_t>((x + quietZone) * scale);
        std::uint8_t* start = &bitmap.pixels[(py * bitmap.width + px) * 4];
        for (int column = 0; column < scale; ++column) {
          start[column * 4] = start[column * 4 + 1] = start[column * 4 + 2] = 0;  // black, alpha stays 255
        }
      }
    }
  }
  return bitmap;
}

}  // namespace quarro::platform::qr
