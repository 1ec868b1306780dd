// Which NAL unit header an Annex-B stream carries: H.264 (one byte) or HEVC (two).
#pragma once

namespace quarro::app {

enum class NALCodec { h264, hevc };

}  // namespace quarro::app
