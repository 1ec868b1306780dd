// What a stream controller is built on: where it runs and keeps time, how it makes facade sessions, where
// pictures, sound and gamepads come from, the clipboard and the preferences. The executor, clock and
// preferences are the app's own unless a test hands in its own; standard() adds the app's devices.
#pragma once

#include <functional>
#include <memory>

#include "quarro/platform/audio/AudioOutput.hpp"
#include "quarro/platform/dispatch/Clock.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/gamepad/GamepadMonitor.hpp"
#include "quarro/platform/ui/Clipboard.hpp"
#include "quarro/platform/video/PictureSink.hpp"

#include "models/ServiceRef.hpp"
#include "streaming/media/FacadeSession.hpp"
#include "streaming/media/StreamSettings.hpp"

namespace quarro::app {

struct StreamServices {
  using GamepadMonitorFactory = std::function<std::unique_ptr<platform::gamepad::GamepadMonitor>()>;

  ServiceRef<platform::dispatch::MainExecutor> main = platform::dispatch::MainExecutor::shared();
  ServiceRef<platform::dispatch::Clock> clock = platform::dispatch::Clock::system();
  FacadeSessionFactory makeSession;
  // One sink per attempt's decoder: the stream view shows it.
  std::function<std::shared_ptr<platform::video::PictureSink>()> makePictureSink;
  std::function<std::shared_ptr<platform::audio::AudioOutput>()> makeAudioOutput;
  // Empty: no gamepads are watched.
  GamepadMonitorFactory makeGamepadMonitor;
  // The clipboard the host's copies go to and local copies come from; none: nothing is exchanged.
  std::shared_ptr<platform::ui::Clipboard> clipboard;
  ServiceRef<StreamSettings> settings = StreamSettings::shared();

  // The core's facade, SDL pictures, sound and gamepads and the desktop's clipboard.
  static StreamServices standard();
};

}  // namespace quarro::app
