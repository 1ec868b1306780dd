// The QR image of an authenticator set-up URI, at error-correction level M and eight pixels per module.
#pragma once

#include <memory>
#include <string_view>

#include "quarro/platform/ui/Bitmap.hpp"

namespace quarro::app {

struct TOTPQRCode {
  // Nothing when no image can be made.
  static std::shared_ptr<platform::ui::Bitmap> image(std::string_view uri);
};

}  // namespace quarro::app
