// Wiring of the fake host's four sides; the SDP offers one codec so the client's choice is predictable.
#include "quarro/testing/FakeStreamHost.hpp"

#include <cstdlib>

namespace quarro::testing {
namespace {

constexpr std::uint16_t kIdrRequest = 0x0302;
constexpr std::uint16_t kInput = 0x0206;

std::string sdpFor(const FakeStreamHost::Options& o) {
  std::string sdp = FakeRtspServer::defaultSdp();
  if (!o.audioEncrypted) {
    const std::string from = "a=x-ss-general.encryptionRequested:4\r\n";
    // The replaced text includes the line ending, so the SDP keeps its line structure.
    if (auto at = sdp.find(from); at != std::string::npos)
      sdp.replace(at, from.size(), "a=x-ss-general.encryptionRequested:0\r\n");
  }
  return sdp;
}

}  // namespace

FakeStreamHost::FakeStreamHost(Options options) : options_(std::move(options)) {}

FakeStreamHost::~FakeStreamHost() {
  stop();
}

// Control and video start first because their ports go into the RTSP script. RTSP starts last,
// with the script already set, so the first client to connect finds everything in place.
void FakeStreamHost::start() {
  control_ = std::make_unique<FakeControlHost>(options_.key);
  const std::uint16_t controlPort = control_->start();
  video_ = std::make_unique<FakeVideoHost>(options_.video);
  const std::uint16_t videoPort = video_->start();
  audio_ = std::make_unique<FakeAudioHost>();
  audioPort_ = audio_->start();
  if (options_.audioEncrypted) audio_->setEncryption(FakeAudioHost::Encryption{options_.key, options_.keyId});
  rtsp_ = std::make_unique<FakeRtspServer>();
  FakeRtspServer::Script script;
  script.encrypted = options_.rtspEncrypted;
  script.key = options_.key;
  script.describeSdp = sdpFor(options_);
  // The audio port announced comes from the options, not from the port just bound; callers get
  // that one from audioPort().
  script.audioPort = options_.announcedAudioPort;
  script.videoPort = videoPort;
  script.controlPort = controlPort;
  rtsp_->setScript(script);
  rtspPort_ = rtsp_->start();
}

// The null checks let the destructor run on a host that was never started. Video stops first, as
// its answering thread polls the control host through idrRequests(). The parts are kept, so
// recorded frames can still be read afterwards.
void FakeStreamHost::stop() {
  if (video_) video_->stop();
  if (audio_) audio_->stop();
  if (rtsp_) rtsp_->stop();
  if (control_) control_->stop();
}

std::uint16_t FakeStreamHost::rtspPort() const {
  return rtspPort_;
}
std::uint16_t FakeStreamHost::audioPort() const {
  return audioPort_;
}
// This and the three accessors below are valid only after start(), which creates the objects.
FakeRtspServer& FakeStreamHost::rtsp() {
  return *rtsp_;
}
FakeControlHost& FakeStreamHost::control() {
  return *control_;
}
FakeVideoHost& FakeStreamHost::video() {
  return *video_;
}
FakeAudioHost& FakeStreamHost::audio() {
  return *audio_;
}

// The first request is left out of the count: one request gives 0 and three give 2.
std::size_t FakeStreamHost::idrRequests() const {
  std::size_t n = 0;
  for (const auto& f : control_->frames()) {
    if (f.type == kIdrRequest) ++n;
  }
  return n > 0 ? n - 1 : 0;
}

// The callback captures this and runs on the video host's thread, so this object must stay in
// place until that thread has been joined by stop().
void FakeStreamHost::answerIdrRequests(std::vector<std::uint8_t> keyFrame) {
  video_->answerIdrRequests([this] { return idrRequests(); }, std::move(keyFrame));
}

// Decodes the recorded control frames afresh on each call. Packets that decode() rejects are left
// out, so the result can be shorter than the number of input frames.
std::vector<FakeInputEvent> FakeStreamHost::inputEvents() const {
  std::vector<FakeInputEvent> out;
  for (const auto& f : control_->frames()) {
    if (f.type != kInput) continue;
    if (auto e = FakeInputEvent::decode(f.payload, f.channel)) out.push_back(std::move(*e));
  }
  return out;
}

// The script's output is discarded, so the returned value is the only sign of failure.
bool FakeStreamHost::makeClips(const std::string& script, const std::string& dir) {
  const std::string command = "'" + script + "' '" + dir + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

}  // namespace quarro::testing
