// What the user interface implements to follow a stream session. The first seven are required; the media,
// rumble, cursor and clipboard callbacks are optional and do nothing unless overridden.
#pragma once

#include <cstdint>
#include <string>

#include "quarro/client/Bytes.hpp"

namespace quarro::bridge {

class QuarroStreamListener {
 public:
  virtual ~QuarroStreamListener() = default;

  virtual void stageStarting(const std::string& stage) = 0;
  virtual void stageComplete(const std::string& stage) = 0;
  virtual void stageFailed(const std::string& stage, int code) = 0;
  virtual void connectionStarted() = 0;
  virtual void connectionTerminated(int code) = 0;
  virtual void connectionStatusUpdate(int status) = 0;
  virtual void logLine(const std::string& line) = 0;

  virtual void rumble(int /*controller*/, int /*lowFreq*/, int /*highFreq*/) {}
  virtual void cursorShape(const client::Bytes& /*rgba*/, int /*width*/, int /*height*/, int /*hotspotX*/,
                           int /*hotspotY*/) {}
  virtual void clipboardText(const std::string& /*text*/) {}
  virtual void videoDecodeUnit(const client::Bytes& /*annexB*/, int /*frameType*/,
                               unsigned int /*frameNumber*/, unsigned long long /*ptsUs*/, int /*codec*/) {}
  // On the video queue, before the next unit: units given up because the listener fell behind.
  virtual void videoUnitsDropped(int /*count*/) {}
  virtual void audioFrame(const client::Bytes& /*pcm*/, int /*sampleCount*/, int /*channels*/,
                          int /*sampleRate*/) {}
};

}  // namespace quarro::bridge
