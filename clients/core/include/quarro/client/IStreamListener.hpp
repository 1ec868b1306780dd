// The callbacks through which the stream core reports progress, media and host events.
#pragma once

#include <string>

#include "quarro/client/AudioFrame.hpp"
#include "quarro/client/CursorShape.hpp"
#include "quarro/client/VideoDecodeUnit.hpp"

namespace quarro::client {

// Carries the core's reports out through pure virtual calls, so a concrete listener must define
// each of them. Video units, audio frames and cursor shapes come as structs with raw pointers
// valid only during the call, so a listener must copy whatever it keeps. The virtual destructor
// allows deletion through this interface.
class IStreamListener {
 public:
  virtual ~IStreamListener() = default;
  virtual void onStageStarting(const std::string& stage) = 0;
  virtual void onStageComplete(const std::string& stage) = 0;
  virtual void onStageFailed(const std::string& stage, int code) = 0;
  virtual void onConnectionStarted() = 0;
  virtual void onConnectionTerminated(int code) = 0;
  virtual void onConnectionStatusUpdate(int status) = 0;
  virtual void onLog(const std::string& line) = 0;
  virtual void onVideoDecodeUnit(const VideoDecodeUnit& unit) = 0;
  virtual void onAudioFrame(const AudioFrame& frame) = 0;
  virtual void onRumble(int controller, int lowFreq, int highFreq) = 0;
  virtual void onCursorShape(const CursorShape& shape) = 0;
  virtual void onClipboardText(const std::string& text) = 0;
};

}  // namespace quarro::client
