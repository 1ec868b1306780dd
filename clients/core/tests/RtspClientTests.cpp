// The RTSP handshake against the fake streaming host over loopback, plain and encrypted, with its failures.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <thread>

#include "quarro/client/crypto/Digest.hpp"
#include "quarro/client/net/transport/AsioRtspChannel.hpp"
#include "quarro/client/rtsp/RtspClient.hpp"
#include "quarro/testing/FakeRtspServer.hpp"

namespace {

using namespace quarro::client;
using namespace std::chrono_literals;
using quarro::testing::FakeRtspServer;
using Mode = FakeRtspServer::Mode;

// Runs whole RTSP handshakes and checks the outcome, the values learned and the requests the host
// received. Most tests script a FakeRtspServer, start it, put the port it returns into the config
// and then run the client, which sends OPTIONS, DESCRIBE, three SETUPs, ANNOUNCE and PLAY in that
// order. Failure tests swap in a channel with short waits, and cases the loopback host can't play
// use channels that answer from memory. Outcome code 0 means success; the other codes name the
// kind of failure.
SessionConfig configFor(std::uint16_t port, bool encrypted) {
  SessionConfig c;
  c.host = "127.0.0.1";
  c.rtspPort = port;
  // The key is new on each call, so a test has to give the host the key from the very config its
  // client uses; a second call would produce a key that doesn't match.
  c.rikey = crypto::randomBytes(16);
  c.width = 1280;
  c.height = 720;
  c.bitrateKbps = 10000;
  c.rtspEncrypted = encrypted;
  c.clientFeatureBit0 = c.clientFeatureBit1 = true;
  return c;
}

// A channel with short waits, so failure cases finish quickly.
std::unique_ptr<net::IRtspChannel> quickChannel(std::uint16_t port, const std::atomic<bool>* cancel) {
  // The 300 ms limits reappear as "0.3 s" in the messages the failure tests expect, so changing
  // them here means changing those texts too.
  return std::make_unique<net::AsioRtspChannel>("127.0.0.1", port, cancel, LogSink{},
                                                net::AsioRtspChannel::Timing{300ms, 20ms, 300ms});
}

// The parameter says whether the handshake is encrypted. Both runs share the same expectations,
// apart from the frame numbers, which exist only for encrypted requests.
class RtspHandshake : public ::testing::TestWithParam<bool> {};

TEST_P(RtspHandshake, CompletesAndSendsWhatTheHostNeeds) {
  const bool encrypted = GetParam();
  FakeRtspServer host;
  const SessionConfig config = configFor(0, encrypted);
  // The script gets the key before the host starts. The port isn't known until start() returns it,
  // which is why the config is built with port 0 and a copy is completed afterwards.
  host.setScript({.encrypted = encrypted, .key = config.rikey});
  SessionConfig c = config;
  c.rtspPort = host.start();

  rtsp::RtspClient client(c, "7.1.431.-1");
  rtsp::RtspResult result;
  const rtsp::RtspOutcome outcome = client.run(result, nullptr);
  ASSERT_EQ(outcome.code, 0) << outcome.message;
  EXPECT_EQ(outcome.message, "");
  EXPECT_EQ(result.codec, VideoCodec::hevc);
  EXPECT_EQ(result.audioPort, 48100);
  EXPECT_EQ(result.videoPort, 48101);
  EXPECT_EQ(result.controlPort, 48102);
  EXPECT_EQ(result.session, "QSESSION1");
  EXPECT_EQ(result.connectData, 305419896u);
  EXPECT_EQ(result.pingPayload.size(), 16u);
  EXPECT_EQ(result.hostFeatureFlags, 1);
  // The value is 4 + 1: the 1 is also present when a host requests no encryption, as the SDP
  // reader tests show, and here the audio flag is set along with the 4.
  EXPECT_EQ(result.encryptionEnabled, 5u);
  EXPECT_TRUE(result.audioEncrypted);

  const auto got = host.received();
  // Has to be an ASSERT, because the loop below uses the index of each received request to read
  // the seven-entry table.
  ASSERT_EQ(got.size(), 7u);
  const std::string base = "rtsp://127.0.0.1:" + std::to_string(c.rtspPort);
  const std::pair<const char*, std::string> expected[] = {{"OPTIONS", base},
                                                          {"DESCRIBE", base},
                                                          {"SETUP", base + "/streamid=audio"},
                                                          {"SETUP", base + "/streamid=video"},
                                                          {"SETUP", base + "/streamid=control"},
                                                          {"ANNOUNCE", base},
                                                          {"PLAY", base + "/"}};
  // Two counters run side by side with different starts: CSeq begins at 1 and the encrypted frame
  // number at 0, so PLAY, at index 6, has CSeq 7 and frame number 6.
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].method, expected[i].first) << i;
    EXPECT_EQ(got[i].uri, expected[i].second) << i;
    EXPECT_EQ(got[i].header("cseq"), std::to_string(i + 1)) << i;
    EXPECT_EQ(got[i].header("x-gs-clientversion"), "7.1.431.-1") << i;
    EXPECT_EQ(got[i].encrypted, encrypted) << i;
    EXPECT_TRUE(got[i].decryptOk) << i;
    if (encrypted) {
      EXPECT_EQ(got[i].frameSeq, i) << i;
    }
    // The session id first arrives in the reply to the audio SETUP. Requests 0 to 2, that SETUP
    // included, therefore go out without it, and the video SETUP at index 3 is the first to carry
    // it.
    EXPECT_EQ(got[i].header("session"), i <= 2 ? "" : "QSESSION1") << i;
  }
  EXPECT_EQ(got[1].header("accept"), "application/sdp");
  for (std::size_t i = 2; i <= 4; ++i)
    EXPECT_EQ(got[i].header("transport"), "unicast;X-GS-ClientPort=50000-50001");
  EXPECT_EQ(got[5].header("content-type"), "application/sdp");
  EXPECT_EQ(got[5].header("content-length"), std::to_string(got[5].body.size()));
  // These three lines depend on what came before: the codec and encryption settled from DESCRIBE,
  // and the two client feature bits from the config, which add up to 3.
  EXPECT_NE(got[5].body.find("a=x-nv-general.featureFlags:39\r\n"), std::string::npos);
  EXPECT_NE(got[5].body.find("a=x-nv-vqos[0].bitStreamFormat:1\r\n"), std::string::npos);
  EXPECT_NE(got[5].body.find("a=x-ss-client.featureFlags:3\r\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, RtspHandshake, ::testing::Bool());

// In AES-GCM a nonce must not be used twice with one key, so the frame numbers have to outlive a
// single client. Each run builds a new RtspClient, and still the second handshake sends 7 to 13
// where the first sent 0 to 6.
TEST(RtspHandshakeNonces, ASecondHandshakeWithTheSameKeyContinuesTheFrameNumbers) {
  FakeRtspServer host;
  SessionConfig c = configFor(0, true);
  host.setScript({.encrypted = true, .key = c.rikey});
  c.rtspPort = host.start();
  for (int run = 0; run < 2; ++run) {
    rtsp::RtspClient client(c, "7.1.431.-1");
    rtsp::RtspResult result;
    ASSERT_EQ(client.run(result, nullptr).code, 0);
  }
  const auto got = host.received();
  ASSERT_EQ(got.size(), 14u);
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].frameSeq, i);
  EXPECT_EQ(got[7].header("cseq"), "1");  // CSeq restarts; only the nonce numbers continue
}

// One scripted failure. answerKey names the request whose reply is replaced, with the stream added
// for SETUP, as in "SETUP audio"; when empty, no reply is replaced. message is compared as a
// prefix, detail is the RTSP status when the host refused with one and otherwise 0, and
// requestsSeen counts the failing request as well.
struct FailureCase {
  const char* name;
  bool encrypted;
  std::string answerKey;
  FakeRtspServer::Answer answer;
  std::string sdp;
  int code;
  std::string message;
  int detail;
  std::size_t requestsSeen;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in its reports;
// without it, it would dump the struct as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class RtspHandshakeFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RtspHandshakeFailure, EndsWithItsKindAndMessage) {
  const FailureCase& fc = GetParam();
  FakeRtspServer host;
  SessionConfig c = configFor(0, fc.encrypted);
  FakeRtspServer::Script script{.encrypted = fc.encrypted, .key = c.rikey, .describeSdp = fc.sdp};
  if (!fc.answerKey.empty()) script.answers[fc.answerKey] = fc.answer;
  host.setScript(script);
  c.rtspPort = host.start();

  rtsp::RtspClient client(c, "7.1.431.-1");
  // Replaces the default channel, whose reply limit of 10 s would exceed the time bound checked
  // below in the cases where the host stays silent or keeps the connection open.
  client.setChannel(quickChannel(c.rtspPort, nullptr));
  rtsp::RtspResult result;
  const auto started = std::chrono::steady_clock::now();
  const rtsp::RtspOutcome outcome = client.run(result, nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(outcome.code, fc.code);
  // Cuts the actual message to the expected length, so trailing text is accepted. A message
  // shorter than expected still fails.
  EXPECT_EQ(outcome.message.substr(0, fc.message.size()), fc.message);
  EXPECT_EQ(outcome.detail, fc.detail);
  // Shows that the handshake stops at the failing step: a 404 to DESCRIBE leaves two requests,
  // OPTIONS and DESCRIBE, and no SETUP follows.
  EXPECT_EQ(host.received().size(), fc.requestsSeen);
}

FakeRtspServer::Answer mode(Mode m) {
  return {.mode = m};
}

// The codes seen here are 2 for a transfer that broke off or timed out, 3 for a bad status or a
// reply that isn't RTSP, 4 for a reply lacking needed content, 5 for a failed tag check and 6 for
// bad framing. A close without reply differs by mode: in plain mode the empty text parses as
// status 0, giving code 3, while in encrypted mode it is too short for a frame header, giving 2. A
// complete reply also fails with 2 if the host then keeps the connection open.
INSTANTIATE_TEST_SUITE_P(
    Cases, RtspHandshakeFailure,
    ::testing::Values(
        FailureCase{"describe_404", false, "DESCRIBE", {.status = 404}, "", 3, "DESCRIBE \u2192 404", 404, 2},
        FailureCase{"http_reply", false, "OPTIONS", mode(Mode::httpStatusLine), "", 3,
                    "not an RTSP response (OPTIONS)", 0, 1},
        FailureCase{"closed_plain", false, "OPTIONS", mode(Mode::closeWithoutReply), "", 3,
                    "OPTIONS \u2192 0", 0, 1},
        FailureCase{"closed_encrypted", true, "OPTIONS", mode(Mode::closeWithoutReply), "", 2,
                    "enc-RTSP response shorter than header", 0, 1},
        FailureCase{"no_server_port",
                    false,
                    "SETUP audio",
                    {.headers = {{"Session", "X"}}, .replaceHeaders = true},
                    "",
                    4,
                    "SETUP audio: no server_port",
                    0,
                    3},
        FailureCase{"no_codec",
                    false,
                    "",
                    {},
                    "v=0\r\nm=audio 0 RTP/AVP 97\r\n",
                    4,
                    "DESCRIBE SDP without a video codec",
                    0,
                    2},
        FailureCase{"tag_altered", true, "PLAY", mode(Mode::tamperTag), "", 5,
                    "enc-RTSP response: GCM verify failed", 0, 7},
        FailureCase{"plaintext_on_enc", true, "DESCRIBE", mode(Mode::plaintextReply), "", 6,
                    "plaintext frame on enc channel", 0, 2},
        FailureCase{"frame_too_large", true, "OPTIONS", mode(Mode::oversizeFrame), "", 6,
                    "enc-RTSP frame too large", 0, 1},
        FailureCase{"silent_host", false, "ANNOUNCE", mode(Mode::silentKeepOpen), "", 2,
                    "read: host kept the connection open past 0.3 s", 0, 6},
        FailureCase{"host_keeps_open", true, "SETUP video", mode(Mode::replyAndKeepOpen), "", 2,
                    "read: host kept the connection open past 0.3 s", 0, 4},
        FailureCase{"play_454", true, "PLAY", {.status = 454}, "", 3, "PLAY \u2192 454", 454, 7}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The result is filled in step by step and not cleared on failure. Audio and video SETUP succeed,
// so their ports and the session stay, while the control port remains 0.
TEST(RtspHandshakeFailure, KeepsWhatEarlierStepsLearned) {
  FakeRtspServer host;
  SessionConfig c = configFor(0, false);
  FakeRtspServer::Script script;
  script.answers["SETUP control"] = {.status = 500};
  host.setScript(script);
  c.rtspPort = host.start();
  rtsp::RtspClient client(c, "v");
  rtsp::RtspResult result;
  const auto outcome = client.run(result, nullptr);
  EXPECT_EQ(outcome.code, 3);
  EXPECT_EQ(outcome.message, "SETUP \u2192 500");
  EXPECT_EQ(result.audioPort, 48100);
  EXPECT_EQ(result.videoPort, 48101);
  EXPECT_EQ(result.controlPort, 0);
  EXPECT_EQ(result.session, "QSESSION1");
}

TEST(RtspHandshakeFailure, PortThatNeverOpensIsAConnectFailure) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket closed(io);  // bound, never listening: connections are refused
  closed.open(boost::asio::ip::tcp::v4());
  // Port 0 lets the system pick a free port, and the open socket keeps it reserved for the test,
  // so no other program can start listening there.
  closed.bind({boost::asio::ip::make_address("127.0.0.1"), 0});
  SessionConfig c = configFor(closed.local_endpoint().port(), false);
  rtsp::RtspClient client(c, "v");
  client.setChannel(quickChannel(c.rtspPort, nullptr));
  rtsp::RtspResult result;
  const auto outcome = client.run(result, nullptr);
  EXPECT_EQ(outcome.code, 1);
  EXPECT_EQ(outcome.message.rfind("RTSP port did not open within 0.3 s: ", 0), 0u) << outcome.message;
}

TEST(RtspHandshakeCancel, CancelWhileTheHostHoldsTheReplyEndsTheHandshakePromptly) {
  FakeRtspServer host;
  SessionConfig c = configFor(0, false);
  FakeRtspServer::Script script;
  script.answers["DESCRIBE"] = {.mode = Mode::silentKeepOpen};
  host.setScript(script);
  c.rtspPort = host.start();
  std::atomic<bool> cancel{false};
  rtsp::RtspClient client(c, "v");  // default channel: a 10 s reply limit, so only the cancel can end this
  rtsp::RtspResult result;
  // Waits for the second request, DESCRIBE, whose reply the host withholds, so the flag is set
  // while the client is waiting for an answer and not before the handshake begins.
  std::thread canceller([&] {
    while (host.received().size() < 2) std::this_thread::sleep_for(1ms);
    cancel = true;
  });
  const auto started = std::chrono::steady_clock::now();
  const auto outcome = client.run(result, &cancel);
  // Joined before the checks, since destroying a thread that is still joinable ends the program.
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_EQ(outcome.code, 2);
  EXPECT_EQ(outcome.message, "read: cancelled");
}

// Answers from memory and keeps what it was asked, for hosts the loopback fake cannot stand for.
class ScriptedChannel : public net::IRtspChannel {
 public:
  std::vector<std::string> requests;
  int request(const Bytes& in, Bytes& out) override {
    requests.emplace_back(in.begin(), in.end());
    std::string reply = "RTSP/1.0 200 OK\r\nCSeq: 1\r\n";
    // Replies are chosen by request count: the third to fifth answer the SETUPs and need a port,
    // and the second answers DESCRIBE and needs a codec. Requests sent in another order would get
    // the wrong content.
    if (requests.size() >= 3 && requests.size() <= 5) reply += "Transport: server_port=1\r\nSession: S\r\n";
    reply += "\r\n";
    if (requests.size() == 2) reply += "a=rtpmap:96 H264/90000\r\n";
    out.assign(reply.begin(), reply.end());
    return 0;
  }
  std::string lastError() const override { return {}; }
};

TEST(RtspHandshake, Ipv6HostIsBracketedInTheUrlAndAnnouncedAsIp6) {
  SessionConfig c;
  c.host = "fe80::1";
  c.rtspPort = 48010;
  rtsp::RtspClient client(c, "v");
  auto channel = std::make_unique<ScriptedChannel>();
  // Moving the unique_ptr hands over ownership but leaves the object where it is, so this pointer
  // stays usable for as long as the client holds the channel.
  ScriptedChannel* seen = channel.get();
  client.setChannel(std::move(channel));
  rtsp::RtspResult result;
  ASSERT_EQ(client.run(result, nullptr).code, 0);
  ASSERT_EQ(seen->requests.size(), 7u);
  EXPECT_EQ(seen->requests[0].rfind("OPTIONS rtsp://[fe80::1]:48010 RTSP/1.0\r\n", 0), 0u);
  EXPECT_EQ(seen->requests[6].rfind("PLAY rtsp://[fe80::1]:48010/ RTSP/1.0\r\n", 0), 0u);
  EXPECT_NE(seen->requests[5].find("o=android 0 14 IN IP6 fe80::1\r\n"), std::string::npos);
  // 1184 is the packet size computed for an IPv6 host; the IPv4 case with the same second argument
  // gives 1024.
  EXPECT_NE(seen->requests[5].find("a=x-nv-video[0].packetSize:1184\r\n"), std::string::npos);
  EXPECT_EQ(result.codec, VideoCodec::h264);
}

TEST(RtspHandshake, ChannelErrorsMapToConnectAndTransferKinds) {
  struct FailingChannel : net::IRtspChannel {
    int rc;
    std::string text;
    FailingChannel(int r, std::string t) : rc(r), text(std::move(t)) {}
    int request(const Bytes&, Bytes&) override { return rc; }
    std::string lastError() const override { return text; }
  };
  // Columns are the channel's return value, its error text, then the expected code and message.
  // Return value 1 becomes code 1, while 2 and 3 both become 2. An empty error text is replaced by
  // a general message, so a failure isn't reported without words.
  const std::tuple<int, std::string, int, std::string> cases[] = {
      {1, "resolve: Host not found", 1, "resolve: Host not found"},
      {1, "", 1, "rtsp channel error"},
      {2, "write: Broken pipe", 2, "write: Broken pipe"},
      {3, "", 2, "rtsp channel error"},
  };
  for (const auto& [rc, text, kind, message] : cases) {
    SessionConfig c;
    c.host = "h";
    rtsp::RtspClient client(c, "v");
    client.setChannel(std::make_unique<FailingChannel>(rc, text));
    rtsp::RtspResult result;
    const auto outcome = client.run(result, nullptr);
    EXPECT_EQ(outcome.code, kind) << rc;
    EXPECT_EQ(outcome.message, message) << rc;
  }
}

}  // namespace
