// Draws a QR matrix into an opaque black-on-white bitmap: each module becomes a `scale` × `scale` square
// (nearest neighbour, so edges stay sharp) and a light quiet zone of `quietZone` modules surrounds it.
#pragma once

#include <expected>

#include "quarro/platform/qr/QrError.hpp"
#include "quarro/platform/qr/QrMatrix.hpp"
#include "quarro/platform/qr/RgbaBitmap.hpp"

namespace quarro::platform::qr {

// Four modules of quiet zone is what readers are built for.
inline constexpr int kStandardQuietZone = 4;

std::expected<RgbaBitmap, QrError> renderQr(const QrMatrix& matrix, int scale,
                                            int quietZone = kStandardQuietZone);

}  // namespace quarro::platform::qr
