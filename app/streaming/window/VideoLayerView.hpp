// The stream's video surface as a view: fills the space it is given with the picture (drawn by the window
// beneath the views) and hands the input over it to a `VideoHostView` kept across rebuilds.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "quarro/platform/ui/View.hpp"

#include "streaming/media/HostCursor.hpp"
#include "streaming/media/StreamInputSink.hpp"
#include "streaming/media/VideoDecoder.hpp"
#include "streaming/window/TStreamHostAction.hpp"

namespace quarro::app {

struct VideoLayerView {
  std::shared_ptr<VideoDecoder> decoder;
  std::shared_ptr<StreamInputSink> sink;
  int streamWidth = 0;
  int streamHeight = 0;
  std::function<void(TStreamHostAction)> onAction;
  std::optional<HostCursor> hostCursor;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
