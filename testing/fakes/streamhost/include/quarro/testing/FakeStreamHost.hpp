// A whole fake streaming host on 127.0.0.1: RTSP, control, video and audio, wired together so that a
// session can be driven from handshake to media. Video comes from Annex-B clips made by
// scripts/make-test-clips at test time; IDR requests on the control channel are answered with a key frame.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarro/testing/AnnexBClip.hpp"
#include "quarro/testing/FakeAudioHost.hpp"
#include "quarro/testing/FakeControlHost.hpp"
#include "quarro/testing/FakeInputEvent.hpp"
#include "quarro/testing/FakeRtspServer.hpp"
#include "quarro/testing/FakeVideoHost.hpp"

namespace quarro::testing {

class FakeStreamHost {
 public:
  struct Options {
    std::vector<std::uint8_t> key;  // the session's remote-input key, 16 bytes
    std::uint32_t keyId = 0;
    bool rtspEncrypted = false;
    bool audioEncrypted = true;                // the SDP asks for audio encryption
    std::uint16_t announcedAudioPort = 48100;  // what SETUP audio names (the client pings its own port)
    FakeVideoHost::Options video;
  };

  explicit FakeStreamHost(Options options);
  ~FakeStreamHost();

  void start();
  void stop();

  std::uint16_t rtspPort() const;
  std::uint16_t audioPort() const;  // the UDP port the audio side listens on

  FakeRtspServer& rtsp();
  FakeControlHost& control();
  FakeVideoHost& video();
  FakeAudioHost& audio();

  // IDR requests seen on the control channel (the first 0x0302 message is the start message, not one).
  std::size_t idrRequests() const;
  void answerIdrRequests(std::vector<std::uint8_t> keyFrame);
  // Input packets received on the control channel, decoded.
  std::vector<FakeInputEvent> inputEvents() const;

  // Runs the clip script into `dir`; false when it made nothing.
  static bool makeClips(const std::string& script, const std::string& dir);

 private:
  Options options_;
  std::uint16_t rtspPort_ = 0;
  std::uint16_t audioPort_ = 0;
  std::unique_ptr<FakeRtspServer> rtsp_;
  std::unique_ptr<FakeControlHost> control_;
  std::unique_ptr<FakeVideoHost> video_;
  std::unique_ptr<FakeAudioHost> audio_;
};

}  // namespace quarro::testing
