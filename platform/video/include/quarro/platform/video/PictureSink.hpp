// Where a display layer shows its pictures: an SDL texture in a window, or a recorder in tests.
#pragma once

#include "quarro/platform/video/Picture.hpp"

namespace quarro::platform::video {

class PictureSink {
 public:
  virtual ~PictureSink() = default;
  // Shows the picture in place of the previous one; false when it could not be shown, which fails the layer.
  // Called on the thread that enqueues samples.
  virtual bool display(Picture picture) = 0;
  // Takes the shown picture away; any thread.
  virtual void clear() = 0;
};

}  // namespace quarro::platform::video
