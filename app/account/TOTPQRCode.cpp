/*
 * Encodes a URI as a QR matrix, renders it to RGBA pixels and wraps those in a UI bitmap, giving
 * null when a checked stage yields nothing usable.
 */
#include "account/TOTPQRCode.hpp"

#include "quarro/platform/qr/QrBitmap.hpp"
#include "quarro/platform/qr/QrMatrix.hpp"

namespace quarro::app {

std::shared_ptr<platform::ui::Bitmap> TOTPQRCode::image(std::string_view uri) {
  auto matrix = platform::qr::encodeQr(uri, platform::qr::ErrorCorrection::medium);
  if (!matrix) return nullptr;
  auto bitmap = platform::qr::renderQr(*matrix, 8);
  if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0) return nullptr;
  return platform::ui::Bitmap::fromRgba(bitmap->width, bitmap->height, bitmap->pixels.data());
}

}  // namespace quarro::app
