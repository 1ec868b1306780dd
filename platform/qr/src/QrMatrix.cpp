// libqrencode in 8-bit mode: QRcode_encodeData takes a length, so the text's bytes go in unchanged.
#include "quarro/platform/qr/QrMatrix.hpp"

#include <qrencode.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace quarro::platform::qr {

namespace {

QRecLevel levelOf(ErrorCorrection level) {
  switch (level) {
    case ErrorCorrection::low:
      return QR_ECLEVEL_L;
    case ErrorCorrection::medium:
      return QR_ECLEVEL_M;
    case ErrorCorrection::quartile:
      return QR_ECLEVEL_Q;
    case ErrorCorrection::high:
      return QR_ECLEVEL_H;
  }
  return QR_ECLEVEL_M;
}

}  // namespace

std::expected<QrMatrix, QrError> encodeQr(std::string_view text, ErrorCorrection level) {
  if (text.empty()) return std::unexpected(QrError{QrErrorCode::emptyText, "no text to put in a QR code"});
  errno = 0;
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                        levelOf(level)),
      &QRcode_free);
  if (!code) {
    if (errno == ERANGE) {
      return std::unexpected(QrError{QrErrorCode::tooLong, "the text is too long for a QR code"});
    }
    return std::unexpected(
        QrError{QrErrorCode::failed, std::string("QR encoding failed: ") + std::strerror(errno)});
  }
  const int size = code->width;
  std::vector<std::uint8_t> dark(static_cast<std::size_t>(size) * size);
  // Bit 0 of each byte is the module's colour; the other bits say what the module belongs to.
  for (std::size_t i = 0; i < dark.size(); ++i) dark[i] = code->data[i] & 1;
  return QrMatrix(size, std::move(dark));
}

}  // namespace quarro::platform::qr
