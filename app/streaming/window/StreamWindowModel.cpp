#include "streaming/window/StreamWindowModel.hpp"

#include <boost/asio/post.hpp>

namespace quarro::app {

namespace ui = platform::ui;

StreamWindowModel::StreamWindowModel(StreamController& stream) : stream_(&stream) {
  refresh();
  // The stream tells before a value changes: the new one is read once the change is done, once for any
  // number of changes in between.
  token_ = stream.subscribe(
      [this, main = platform::dispatch::guardedExecutor(stream.mainExecutor().executor(), life_)] {
        if (refreshPosted_) return;
        refreshPosted_ = true;
        boost::asio::post(main, [this] {
          refreshPosted_ = false;
          refresh();
        });
      });
}

StreamWindowModel::~StreamWindowModel() = default;

void StreamWindowModel::refresh() {
  // Read apart from any view being built, which must depend on this model and not on the whole stream.
  ui::ObservationScope apart;
  if (!(status.get() == stream_->status.get())) status = stream_->status.get();
  if (decoder.get() != stream_->videoDecoder()) decoder = stream_->videoDecoder();
  if (streamWidth.get() != stream_->streamWidth.get()) streamWidth = stream_->streamWidth.get();
  if (streamHeight.get() != stream_->streamHeight.get()) streamHeight = stream_->streamHeight.get();
  if (hostCursor.get() != stream_->hostCursor.get()) hostCursor = stream_->hostCursor.get();
}

}  // namespace quarro::app
