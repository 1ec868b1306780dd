// A stream controller on recording facade sessions, headless pictures and a recording audio output, in
// virtual time; the test plays the facade by calling the listener of the latest session.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "quarro/platform/audio/RecordingAudioOutput.hpp"
#include "quarro/platform/dispatch/VirtualClock.hpp"
#include "quarro/platform/video/HeadlessSink.hpp"

#include "streaming/connect/StreamController.hpp"
#include "streaming/media/tests/StreamTestSupport.hpp"

namespace quarro::app::streamtest {

struct ControllerFixture {
  platform::dispatch::MainExecutor main;
  platform::dispatch::VirtualClock clock{[this] { main.poll(); }};
  SessionRecorder sessions;
  std::vector<std::shared_ptr<platform::video::HeadlessSink>> sinks;
  std::shared_ptr<platform::audio::RecordingAudioOutput> audio =
      std::make_shared<platform::audio::RecordingAudioOutput>();
  std::shared_ptr<MemoryPasteboard> pasteboard = std::make_shared<MemoryPasteboard>();
  platform::defaults::DefaultsStore store;
  StreamSettings settings{store};
  std::vector<std::string> statusChanges;
  std::unique_ptr<StreamController> controller;

  explicit ControllerFixture(StreamServices::GamepadMonitorFactory gamepads = {}) {
    main.poll();  // the test thread is this executor's main thread
    StreamServices env;
    env.main = main;
    env.clock = clock;
    env.makeSession = sessions.factory();
    env.makePictureSink = [this] {
      sinks.push_back(std::make_shared<platform::video::HeadlessSink>());
      return sinks.back();
    };
    env.makeAudioOutput = [this] { return audio; };
    env.makeGamepadMonitor = std::move(gamepads);
    env.clipboard = pasteboard;
    env.settings = settings;
    controller = std::make_unique<StreamController>(std::move(env));
    controller->onStatusChanged = [this](const StreamStatus& s) { statusChanges.push_back(s.description()); };
  }

  static SessionConfig config(VideoCodec codec = VideoCodec::hevc, int width = 1920, int height = 1080) {
    SessionConfig c;
    c.host = "10.1.2.3";
    c.ports = HostPorts::fromHttpPort(47989, 48010);
    c.rikey = SessionConfig::randomRikey();
    c.rikeyid = 7;
    c.codec = codec;
    c.width = width;
    c.height = height;
    c.bitrateKbps = 20000;
    return c;
  }

  bridge::QuarroStreamListener& listener() { return *sessions.listener(); }
  std::string status() const { return controller->status.get().description(); }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& l : controller->lines.get()) out.push_back(l.text);
    return out;
  }
  std::string lastLine() const {
    const auto& all = controller->lines.get();
    return all.empty() ? std::string() : all.back().text;
  }
  // Lets tasks spawned since the last step reach their waits, then moves virtual time on.
  void advance(platform::dispatch::Clock::Duration by) {
    main.poll();
    clock.advance(by);
  }
  // The attempt connects, as the facade would report it.
  void connect() {
    listener().connectionStarted();
    main.poll();
  }
};

}  // namespace quarro::app::streamtest
