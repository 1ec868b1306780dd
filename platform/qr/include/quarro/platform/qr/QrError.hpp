// Why no QR code could be made.
#pragma once

#include <string>

namespace quarro::platform::qr {

enum class QrErrorCode {
  emptyText,     // nothing to encode
  tooLong,       // more than the largest symbol holds at the chosen error-correction level
  invalidScale,  // a scale below 1, a negative quiet zone, or a bitmap too large to make
  failed,        // the encoder failed for another reason (such as memory)
};

struct QrError {
  QrErrorCode code;
  std::string message;
};

}  // namespace quarro::platform::qr
