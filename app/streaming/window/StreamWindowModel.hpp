// What the stream window's content shows of a stream (status, decoder, picture size, host cursor), published
// only when one of those changes. The controller also publishes its picture and sound counters, each many
// times a second; read straight from the controller, every one of them would rebuild and repaint the whole
// window. Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "quarro/platform/dispatch/Lifetime.hpp"
#include "quarro/platform/ui/ObservableObject.hpp"
#include "quarro/platform/ui/Published.hpp"

#include "streaming/connect/StreamController.hpp"
#include "streaming/connect/StreamStatus.hpp"
#include "streaming/media/HostCursor.hpp"
#include "streaming/media/VideoDecoder.hpp"

namespace quarro::app {

class StreamWindowModel : public platform::ui::ObservableObject {
 public:
  // Takes the stream's values now, and again after each change of the stream, on its main executor.
  explicit StreamWindowModel(StreamController& stream);
  ~StreamWindowModel() override;
  StreamWindowModel(const StreamWindowModel&) = delete;
  StreamWindowModel& operator=(const StreamWindowModel&) = delete;

  platform::ui::Published<StreamStatus> status{*this, StreamStatus::idle()};
  platform::ui::Published<std::shared_ptr<VideoDecoder>> decoder{*this};
  platform::ui::Published<int> streamWidth{*this, 0};
  platform::ui::Published<int> streamHeight{*this, 0};
  platform::ui::Published<std::optional<HostCursor>> hostCursor{*this};

  // Reads the stream again and publishes what differs.
  void refresh();

 private:
  StreamController* stream_;
  platform::dispatch::Lifetime life_;
  std::shared_ptr<platform::ui::ObservableObject::Listener> token_;
  bool refreshPosted_ = false;
};

}  // namespace quarro::app
