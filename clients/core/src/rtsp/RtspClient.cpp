// The RTSP handshake: five request kinds in a fixed order, one exchange at a time, plain or encrypted.
#include "quarro/client/rtsp/RtspClient.hpp"

#include <optional>

#include "quarro/client/crypto/EncryptedRtspFrame.hpp"
#include "quarro/client/crypto/NonceSequence.hpp"
#include "quarro/client/net/transport/AsioRtspChannel.hpp"
#include "quarro/client/rtsp/RtspMessages.hpp"
#include "quarro/client/rtsp/Sdp.hpp"

namespace quarro::client::rtsp {

// Drives the handshake as a chain of requests that build on earlier replies: run passes each one
// to exchange, and the first non-zero outcome ends the chain and goes back to the caller. DESCRIBE
// supplies the codec and encryption fields, the SETUP replies add ports and the session id, and
// the ANNOUNCE body is written from both. The CSeq counter, the encrypted frame sequence and the
// channel are shared by all exchanges and stay in place between runs.
struct RtspClient::Impl {
  SessionConfig config;
  std::string clientVersion;
  std::uint32_t cseq = 0;
  // Request frame numbers continue across handshakes that reuse a key, so no nonce repeats.
  crypto::NonceSequence encSeq;
  std::unique_ptr<net::IRtspChannel> channel;

  Impl(const SessionConfig& c, std::string version)
      : config(c), clientVersion(std::move(version)), encSeq(c.rikey, 'C', 'R') {}

  // Takes the request by value because it stamps the next CSeq into it. The reply is meaningful to
  // the caller only when the returned code is 0.
  RtspOutcome exchange(RtspRequest request, RtspResponse& response) {
    request.cseq = static_cast<int>(++cseq);
    const std::string text = serializeRequest(request, clientVersion);
    Bytes wire(text.begin(), text.end());
    if (config.rtspEncrypted) {
      // When the sequence yields no number, the exchange ends with code 5 before anything reaches
      // the channel.
      const std::optional<std::uint32_t> seq = encSeq.next();
      auto frame = seq ? crypto::wrapRtspRequest(text, config.rikey, *seq)
                       : std::unexpected(crypto::RtspFrameError{5, "enc-RTSP encrypt failed"});
      if (!frame) return {5, "enc-RTSP encrypt failed", 0};
      wire = std::move(*frame);
    }
    Bytes reply;
    const int rc = channel->request(wire, reply);
    if (rc != 0) {
      std::string why = channel->lastError();
      if (why.empty()) why = "rtsp channel error";
      // Channel result 1 keeps its code and every other failure becomes 2, so a result of 7 is
      // reported as 2.
      return {rc == 1 ? 1 : 2, std::move(why), 0};
    }
    std::string replyText;
    if (config.rtspEncrypted) {
      auto plain = crypto::unwrapRtspReply(reply, config.rikey);
      if (!plain) return {plain.error().kind, plain.error().message, 0};
      replyText = std::move(*plain);
    } else {
      replyText.assign(reply.begin(), reply.end());
    }
    response = parseResponse(replyText);
    // Validity is tested before the status, because text that is not RTSP carries no status to
    // judge.
    if (!response.valid) return {3, "not an RTSP response (" + request.method + ")", 0};
    if (response.status != 200) {
      // A 404 to a SETUP gives code 3 with detail 404, and the session hands the detail to its
      // listener in preference to the code.
      return {3, request.method + " \u2192 " + std::to_string(response.status), response.status};
    }
    return {};
  }
};

RtspClient::RtspClient(const SessionConfig& config, std::string clientVersion)
    : impl_(std::make_unique<Impl>(config, std::move(clientVersion))) {}

RtspClient::~RtspClient() = default;

// Takes ownership of the channel. It has to be called before run, which otherwise creates its own.
void RtspClient::setChannel(std::unique_ptr<net::IRtspChannel> channel) {
  impl_->channel = std::move(channel);
}

RtspOutcome RtspClient::run(RtspResult& result, const std::atomic<bool>* cancel) {
  const SessionConfig& config = impl_->config;
  // An IPv6 address needs brackets in the URI, or its colons would run into the port: "fe80::1"
  // becomes "[fe80::1]".
  const std::string host = config.host.find(':') != std::string::npos ? "[" + config.host + "]" : config.host;
  const std::string base = "rtsp://" + host + ":" + std::to_string(config.rtspPort);
  if (!impl_->channel) {
    impl_->channel = std::make_unique<net::AsioRtspChannel>(config.host, config.rtspPort, cancel, LogSink{});
  }

  RtspResponse reply;
  RtspOutcome outcome = impl_->exchange({.method = "OPTIONS", .uri = base}, reply);
  if (outcome.code != 0) return outcome;

  outcome = impl_->exchange({.method = "DESCRIBE", .uri = base, .accept = "application/sdp"}, reply);
  if (outcome.code != 0) return outcome;
  if (!parseDescribeSdp(reply.body, config.codec, result))
    return {4, "DESCRIBE SDP without a video codec", 0};

  struct Stream {
    const char* name;
    // A pointer to member lets one loop store each port in its own field of the result.
    std::uint16_t RtspResult::*port;
  };
  static constexpr Stream kStreams[] = {{"audio", &RtspResult::audioPort},
                                        {"video", &RtspResult::videoPort},
                                        {"control", &RtspResult::controlPort}};
  bool first = true;
  for (const Stream& stream : kStreams) {
    // The first SETUP carries no session because the id only arrives in its reply; the later
    // requests echo it.
    RtspRequest setup{.method = "SETUP",
                      .uri = base + "/streamid=" + stream.name,
                      .transport = "unicast;X-GS-ClientPort=50000-50001",
                      .session = first ? std::string() : result.session};
    outcome = impl_->exchange(std::move(setup), reply);
    if (outcome.code != 0) return outcome;
    std::uint16_t port = 0;
    if (!applySetupResponse(reply, first, port, result)) {
      return {4, std::string("SETUP ") + stream.name + ": no server_port", 0};
    }
    result.*stream.port = port;
    // Cleared only after the reply has been applied, so the session id is taken from the audio
    // stream's answer alone.
    first = false;
  }

  outcome = impl_->exchange({.method = "ANNOUNCE",
                             .uri = base,
                             .contentType = "application/sdp",
                             .session = result.session,
                             .body = buildAnnounceSdp(config, result, config.host)},
                            reply);
  if (outcome.code != 0) return outcome;

  outcome = impl_->exchange({.method = "PLAY", .uri = base + "/", .session = result.session}, reply);
  if (outcome.code != 0) return outcome;
  return {};
}

}  // namespace quarro::client::rtsp
