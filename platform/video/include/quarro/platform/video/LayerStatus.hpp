// The state of a display layer: nothing shown yet, showing pictures, or failed until it is flushed.
#pragma once

namespace quarro::platform::video {

enum class LayerStatus { unknown, rendering, failed };

}  // namespace quarro::platform::video
