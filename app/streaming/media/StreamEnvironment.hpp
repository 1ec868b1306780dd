// What a stream controller is built on: where it runs and keeps time, how it makes facade sessions, where
// pictures, sound and gamepads come from, the clipboard and the preferences. The app uses standard();
// tests replace parts.
#pragma once

#include <functional>
#include <memory>

#include "quarro/platform/audio/AudioOutput.hpp"
#include "quarro/platform/dispatch/Clock.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/gamepad/GamepadMonitor.hpp"
#include "quarro/platform/ui/Clipboard.hpp"
#include "quarro/platform/video/PictureSink.hpp"

#include "streaming/media/FacadeSession.hpp"
#include "streaming/media/StreamSettings.hpp"

namespace quarro::app {

struct StreamEnvironment {
  using GamepadMonitorFactory = std::function<std::unique_ptr<platform::gamepad::GamepadMonitor>()>;

  platform::dispatch::MainExecutor* main = nullptr;
  platform::dispatch::Clock* clock = nullptr;
  FacadeSessionFactory makeSession;
  // One sink per attempt's decoder: the stream view shows it.
  std::function<std::shared_ptr<platform::video::PictureSink>()> makePictureSink;
  std::function<std::shared_ptr<platform::audio::AudioOutput>()> makeAudioOutput;
  // Empty: no gamepads are watched.
  GamepadMonitorFactory makeGamepadMonitor;
  // The clipboard the host's copies go to and local copies come from; none: nothing is exchanged.
  std::shared_ptr<platform::ui::Clipboard> clipboard;
  StreamSettings* settings = nullptr;

  // The main executor, the system clock, the core's facade, SDL pictures, sound and gamepads, the desktop's
  // clipboard, the shared stream settings.
  static StreamEnvironment standard();
};

}  // namespace quarro::app
