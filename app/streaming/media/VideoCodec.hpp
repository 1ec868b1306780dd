// The video codec of a stream: the core's own value, h264 or hevc.
#pragma once

#include "quarro/client/VideoCodec.hpp"

namespace quarro::app {

using VideoCodec = client::VideoCodec;

}  // namespace quarro::app
