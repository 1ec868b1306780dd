// The video codecs the display layer decodes.
#pragma once

namespace quarro::platform::video {

enum class Codec { h264, hevc };

// "h264" or "hevc".
const char* codecName(Codec codec) noexcept;

}  // namespace quarro::platform::video
