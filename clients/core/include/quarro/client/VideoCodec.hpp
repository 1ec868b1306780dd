// The video codecs a stream can carry; the numbers are what the host and the facade exchange.
#pragma once

#include <cstdint>

namespace quarro::client {

enum class VideoCodec : std::int32_t { h264 = 0, hevc = 1 };

}  // namespace quarro::client
