// RTSP request writing, reply reading, the DESCRIBE and SETUP readers and the ANNOUNCE body.
#include <gtest/gtest.h>

#include "quarro/client/rtsp/RtspMessages.hpp"
#include "quarro/client/rtsp/Sdp.hpp"

namespace {

using namespace quarro::client;
using namespace quarro::client::rtsp;

// Checks the text side of RTSP without a connection: writing requests, parsing replies, reading
// the DESCRIBE and SETUP answers into an RtspResult, and building the ANNOUNCE body from the
// config and that result. Inputs are literal strings or hand-made header lists, and the expected
// output is spelled out byte for byte where order matters. Much of it concerns odd input, where a
// reader must either fail or leave earlier values alone.
TEST(RtspMessages, SerializeWritesHeadersInOrderAndOnlyWhenSet) {
  RtspRequest r{.method = "ANNOUNCE",
                .uri = "rtsp://h:1",
                .cseq = 6,
                .contentType = "application/sdp",
                .accept = "application/sdp",
                .transport = "t",
                .session = "S",
                .body = "abc"};
  EXPECT_EQ(serializeRequest(r, "7.1.431.-1"),
            "ANNOUNCE rtsp://h:1 RTSP/1.0\r\nCSeq: 6\r\nX-GS-ClientVersion: 7.1.431.-1\r\nAccept: "
            "application/sdp\r\n"
            "Transport: t\r\nSession: S\r\nContent-type: application/sdp\r\nContent-length: 3\r\n\r\nabc");
  // Unset fields leave out their header lines completely, and an empty body brings no
  // Content-length; the blank line that ends the headers is still written.
  EXPECT_EQ(serializeRequest({.method = "OPTIONS", .uri = "rtsp://h:1", .cseq = 1}, "v"),
            "OPTIONS rtsp://h:1 RTSP/1.0\r\nCSeq: 1\r\nX-GS-ClientVersion: v\r\n\r\n");
}

// Covers the lenient side of the parser. Spaces around names and values are trimmed, and lookup by
// a lower-case name works whatever case was sent. The line without a colon is skipped, and X-A and
// x-a are both stored, making four headers, with the first one returned. Just the first blank line
// separates headers from body, so the later one stays in the body.
TEST(RtspMessages, ParseReadsStatusHeadersAndBody) {
  const RtspResponse r = parseResponse(
      "RTSP/1.0 200 OK\r\nCSeq: 5\r\n  Session :  ABC;timeout=9 \r\nno colon line\r\nX-A: 1\r\nx-a: "
      "2\r\n\r\nbody\r\n\r\nmore");
  EXPECT_TRUE(r.valid);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.cseq, 5);
  EXPECT_EQ(r.header("session"), "ABC;timeout=9");
  EXPECT_EQ(r.header("x-a"), "1");
  EXPECT_EQ(r.header("missing"), "");
  EXPECT_EQ(r.headers.size(), 4u);
  EXPECT_EQ(r.body, "body\r\n\r\nmore");
}

TEST(RtspMessages, ParseEdgeCases) {
  struct Case {
    const char* text;
    bool valid;
    int status;
  };
  // Valid says whether the reply can be taken as RTSP; status stays 0 when no number can be read.
  // Empty text counts as valid with status 0, which is how a plain connection closed without a
  // reply ends as "OPTIONS → 0". Bare line feeds and a missing blank line are accepted.
  const Case cases[] = {
      {"", true, 0},
      {"HTTP/1.1 200 OK\r\n\r\n", false, 0},
      {"RTSP/1.0 abc\r\n\r\n", true, 0},
      {"RTSP/1.0 404 Not Found\nCSeq: x\n", true, 404},
      {"garbage", false, 0},
  };
  for (const Case& c : cases) {
    const RtspResponse r = parseResponse(c.text);
    EXPECT_EQ(r.valid, c.valid) << c.text;
    EXPECT_EQ(r.status, c.status) << c.text;
  }
}

TEST(RtspSdp, DescribeChoosesCodecByOfferAndPreference) {
  struct Case {
    const char* sdp;
    VideoCodec preferred;
    bool ok;
    VideoCodec codec;
  };
  // Preferring H.264 gives H.264 even when the SDP names just H.265, while preferring HEVC falls
  // back to H.264 if nothing points to HEVC. A sprop-parameter-sets value counts as an HEVC offer
  // unless it is blank. With no sign of either codec the call fails.
  const Case cases[] = {
      {"a=rtpmap:97 H265/90000\r\n", VideoCodec::hevc, true, VideoCodec::hevc},
      {"a=rtpmap:97 H265/90000\r\n", VideoCodec::h264, true, VideoCodec::h264},
      {"a=rtpmap:97 HEVC/90000\r\n", VideoCodec::hevc, true, VideoCodec::hevc},
      {"a=rtpmap:96 H264/90000\r\n", VideoCodec::hevc, true, VideoCodec::h264},
      {"a=fmtp:97 sprop-parameter-sets=AAAB\r\n", VideoCodec::hevc, true, VideoCodec::hevc},
      {"a=fmtp:97 sprop-parameter-sets= \r\na=rtpmap:96 H264/90000\r\n", VideoCodec::hevc, true,
       VideoCodec::h264},
      {"a=fmtp:97 sprop-parameter-sets= \r\n", VideoCodec::hevc, false, VideoCodec::hevc},
      {"m=audio 0\r\n", VideoCodec::hevc, false, VideoCodec::hevc},
  };
  for (const Case& c : cases) {
    RtspResult result;
    // Gives the failing rows a known codec to compare with.
    result.codec = VideoCodec::hevc;
    EXPECT_EQ(parseDescribeSdp(c.sdp, c.preferred, result), c.ok) << c.sdp;
    EXPECT_EQ(result.codec, c.codec) << c.sdp;
  }
}

TEST(RtspSdp, DescribeReadsFlagsAndEncryption) {
  RtspResult r;
  ASSERT_TRUE(parseDescribeSdp(
      "a=x-ss-general.featureFlags: 3 \r\na=x-ss-general.encryptionRequested:6\r\na=rtpmap:96 H264/90000\r\n",
      VideoCodec::h264, r));
  EXPECT_EQ(r.hostFeatureFlags, 3);
  EXPECT_EQ(r.encryptionRequested, 6);
  // A request of 6 gives 5, that is 4 + 1, and turns audio encryption on. The unreadable request
  // further down counts as 0 and leaves just the 1.
  EXPECT_EQ(r.encryptionEnabled, 5u);
  EXPECT_TRUE(r.audioEncrypted);

  RtspResult plain;
  ASSERT_TRUE(
      parseDescribeSdp("a=x-ss-general.encryptionRequested:x\r\nH264/90000", VideoCodec::h264, plain));
  EXPECT_EQ(plain.encryptionRequested, 0);
  EXPECT_EQ(plain.encryptionEnabled, 1u);
  EXPECT_FALSE(plain.audioEncrypted);
}

// Builds a successful reply directly, bypassing the parser, so names must be given in the
// lower-case form that header() is asked for in these tests.
RtspResponse withHeaders(std::vector<std::pair<std::string, std::string>> headers) {
  RtspResponse r;
  r.valid = true;
  r.status = 200;
  r.headers = std::move(headers);
  return r;
}

TEST(RtspSdp, SetupReadsPortSessionConnectDataAndPing) {
  RtspResult result;
  std::uint16_t port = 0;
  // The port is the first number of the range, 48000. The session is cut at the semicolon and
  // trimmed, and the ping payload is hex in either case, so "0A0b" becomes two bytes. The true
  // argument lets this reply set the session; the second call passes false.
  ASSERT_TRUE(applySetupResponse(withHeaders({{"transport", "unicast;server_port=48000-48001"},
                                              {"session", " DEADBEEF ;timeout = 90"},
                                              {"x-ss-connect-data", " 1234 "},
                                              {"x-ss-ping-payload", "0A0b"}}),
                                 true, port, result));
  EXPECT_EQ(port, 48000);
  EXPECT_EQ(result.session, "DEADBEEF");
  EXPECT_EQ(result.connectData, 1234u);
  EXPECT_EQ(result.pingPayload, (Bytes{0x0a, 0x0b}));

  // Later SETUPs keep the session; odd hex and unparsable connect data change nothing.
  ASSERT_TRUE(applySetupResponse(withHeaders({{"transport", "server_port=7"},
                                              {"session", "OTHER"},
                                              {"x-ss-connect-data", "nope"},
                                              {"x-ss-ping-payload", "abc"}}),
                                 false, port, result));
  EXPECT_EQ(port, 7);
  EXPECT_EQ(result.session, "DEADBEEF");
  EXPECT_EQ(result.connectData, 1234u);
  EXPECT_EQ(result.pingPayload, (Bytes{0x0a, 0x0b}));
}

TEST(RtspSdp, SetupWithoutUsablePortFails) {
  // In turn: a port under the wrong name, no digits, a non-digit first, a number above 65535, the
  // largest a 16-bit port can hold, and an empty header.
  for (const char* transport :
       {"unicast;client_port=1", "server_port=", "server_port=x1", "server_port=70000", ""}) {
    RtspResult result;
    std::uint16_t port = 0;
    EXPECT_FALSE(applySetupResponse(withHeaders({{"transport", transport}}), true, port, result))
        << transport;
  }
}

TEST(RtspSdp, PacketSize) {
  EXPECT_EQ(computePacketSize("fe80::1", false), 1184);
  EXPECT_EQ(computePacketSize("10.0.0.1", false), 1024);
  EXPECT_EQ(computePacketSize("10.0.0.1", true), 1392);
}

TEST(RtspSdp, AnnounceBody) {
  SessionConfig config;
  config.videoPort = 47998;
  config.width = 1920;
  // Odd on purpose: the announced height is rounded up to an even 1082. The frame rate is
  // announced times 100, so 60 becomes 6000.
  config.height = 1081;
  config.fps = 60;
  config.bitrateKbps = 20000;
  config.clientFeatureBit0 = true;
  config.clientFeatureBit1 = true;
  RtspResult result;
  result.codec = VideoCodec::hevc;
  result.audioEncrypted = true;
  result.encryptionEnabled = 5;
  const std::string sdp = buildAnnounceSdp(config, result, "192.168.1.5");
  EXPECT_EQ(sdp.rfind("v=0\r\no=android 0 14 IN IP4 192.168.1.5\r\ns=Quarro Streaming Client\r\nt=0 "
                      "0\r\nm=video 47998\r\n",
                      0),
            0u);
  for (const char* line :
       {"a=x-nv-video[0].clientViewportWd:1920\r\n", "a=x-nv-video[0].clientViewportHt:1082\r\n",
        "a=x-nv-video[0].packetSize:1024\r\n", "a=x-nv-video[0].clientRefreshRateX100:6000\r\n",
        "a=x-nv-video[0].vqos[0].bw.maximumBitrateKbps:20000\r\n", "a=x-nv-vqos[0].bitStreamFormat:1\r\n",
        "a=x-nv-general.featureFlags:39\r\n", "a=x-ss-general.encryptionEnabled:5\r\n",
        "a=x-ss-client.featureFlags:3\r\n"}) {
    EXPECT_NE(sdp.find(line), std::string::npos) << line;
  }
  EXPECT_TRUE(sdp.ends_with("a=x-ss-client.featureFlags:3\r\n"));
  // Five opening lines (v, o, s, t and m) plus 31 attribute lines. Adding or removing an attribute
  // in the builder means changing the 31.
  EXPECT_EQ(std::count(sdp.begin(), sdp.end(), '\n'), 5 + 31);

  // Reuses the same objects with three inputs changed, so the differences show up in the flags:
  // the general feature flags go from 39 to 7, losing 32, and the client flags from 3 to 1, losing
  // the second bit.
  result.codec = VideoCodec::h264;
  result.audioEncrypted = false;
  config.clientFeatureBit1 = false;
  const std::string v6 = buildAnnounceSdp(config, result, "fe80::1");
  for (const char* line : {"o=android 0 14 IN IP6 fe80::1\r\n", "a=x-nv-video[0].packetSize:1184\r\n",
                           "a=x-nv-vqos[0].bitStreamFormat:0\r\n", "a=x-nv-general.featureFlags:7\r\n",
                           "a=x-ss-client.featureFlags:1\r\n"}) {
    EXPECT_NE(v6.find(line), std::string::npos) << line;
  }
}

}  // namespace
