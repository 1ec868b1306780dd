// A stream listener that reads every byte it is handed and keeps nothing, so that a sanitizer sees a
// unit, a cursor or a sound frame that points outside what the core owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "quarro/client/IStreamListener.hpp"

namespace quarro::testing {

class ReadingListener : public client::IStreamListener {
 public:
  void onStageStarting(const std::string&) override {}
  void onStageComplete(const std::string&) override {}
  void onStageFailed(const std::string&, int) override {}
  void onConnectionStarted() override {}
  void onConnectionTerminated(int) override {}
  void onConnectionStatusUpdate(int) override {}
  void onLog(const std::string& line) override { touch(line.data(), line.size()); }
  void onVideoDecodeUnit(const client::VideoDecodeUnit& unit) override { touch(unit.data, unit.size); }
  void onAudioFrame(const client::AudioFrame& frame) override {
    touch(frame.samples,
          static_cast<std::size_t>(frame.sampleCount) * static_cast<std::size_t>(frame.channels) * 2);
  }
  void onRumble(int, int, int) override {}
  void onCursorShape(const client::CursorShape& shape) override {
    if (shape.hasImage) {
      touch(shape.pixels, static_cast<std::size_t>(shape.width) * static_cast<std::size_t>(shape.height) * 4);
    }
  }
  void onClipboardText(const std::string& text) override { touch(text.data(), text.size()); }

  std::uint8_t sum = 0;

 private:
  void touch(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
  }
};

}  // namespace quarro::testing
