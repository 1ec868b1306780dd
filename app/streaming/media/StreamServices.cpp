// The app's own stream environment.
#include "streaming/media/StreamServices.hpp"

#include "quarro/platform/audio/SdlAudioOutput.hpp"
#include "quarro/platform/video/SdlPictureRenderer.hpp"

namespace quarro::app {

// Only the device members are filled in; main, clock and settings keep their default initializers.
StreamServices StreamServices::standard() {
  StreamServices env;
  // The listener is passed on as a weak pointer, so this factory does not keep it alive.
  env.makeSession = [](std::weak_ptr<bridge::QuarroStreamListener> listener) {
    return makeBridgeFacadeSession(std::move(listener));
  };
  // Each call makes a new sink, so attempts do not share one.
  env.makePictureSink = [] { return std::make_shared<platform::video::SdlPictureRenderer>(); };
  env.makeAudioOutput = [] { return std::make_shared<platform::audio::SdlAudioOutput>(); };
  env.makeGamepadMonitor = [] { return std::make_unique<platform::gamepad::GamepadMonitor>(); };
  env.clipboard = platform::ui::systemClipboard();
  return env;
}

}  // namespace quarro::app
