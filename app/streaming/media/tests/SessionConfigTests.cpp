// Session configurations, host ports and the stream preferences in a defaults store.
#include <gtest/gtest.h>

#include "streaming/connect/StreamController.hpp"
#include "streaming/media/SessionConfig.hpp"
#include "streaming/media/StreamSettings.hpp"

namespace quarro::app {
namespace {

// Covers the values a session is set up from: keys and equality of the configuration, the ports
// derived from the HTTP port, the fields passed on to the core, and the preferences. The settings
// tests hand their own store to StreamSettings and read the raw keys back, so they check the
// stored form as well as the getters.
TEST(SessionConfig, FreshKeysAndFieldByFieldEquality) {
  const auto a = SessionConfig::randomRikey();
  const auto b = SessionConfig::randomRikey();
  EXPECT_EQ(a.size(), 16u);
  EXPECT_EQ(b.size(), 16u);
  EXPECT_NE(a, b);

  SessionConfig one;
  one.host = "10.0.0.5";
  one.ports = HostPorts::fromHttpPort(47989, 48010);
  SessionConfig other = one;
  EXPECT_EQ(one, other);
  other.surroundMode = TSurroundMode::surround71;
  EXPECT_NE(one, other);
}

// The other ports lie at fixed distances from the HTTP port: -5, +9, +10, +11 and +13, so 50000
// gives 49995, 50009, 50010, 50011 and 50013. The RTSP port, third in the list, is taken as given.
TEST(HostPorts, FollowFromTheHttpPort) {
  EXPECT_EQ(HostPorts::fromHttpPort(47989, 48010),
            (HostPorts{47989, 47984, 48010, 47998, 47999, 48000, 48002}));
  EXPECT_EQ(HostPorts::fromHttpPort(50000, 1234),
            (HostPorts{50000, 49995, 1234, 50009, 50010, 50011, 50013}));
}

TEST(SessionConfig, OnlyTheCoresFieldsReachTheFacade) {
  SessionConfig c;
  c.host = "host";
  c.ports = HostPorts::fromHttpPort(47989, 48011);
  c.rikey = std::vector<std::uint8_t>(16, 7);
  // Above the signed 32-bit range, so the id must come through with its top bit intact.
  c.rikeyid = 0x80000001u;
  c.codec = VideoCodec::h264;
  c.width = 2560;
  c.height = 1440;
  c.fps = 120;
  c.bitrateKbps = 50000;
  c.rtspEncrypted = true;
  c.surroundMode = TSurroundMode::surround51;
  const auto f = StreamController::bridgeConfig(c);
  EXPECT_EQ(f.host, "host");
  EXPECT_EQ(f.rtspPort, 48011);
  EXPECT_EQ(f.videoPort, 47998);
  EXPECT_EQ(f.controlPort, 47999);
  EXPECT_EQ(f.audioPort, 48000);
  EXPECT_EQ(f.rikey, c.rikey);
  EXPECT_EQ(f.rikeyid, 0x80000001u);
  // H.264 becomes 0 and HEVC 1, the numbering VideoDecoder::feed expects.
  EXPECT_EQ(f.codec, 0);
  EXPECT_EQ(f.width, 2560);
  EXPECT_EQ(f.height, 1440);
  EXPECT_EQ(f.fps, 120);
  EXPECT_EQ(f.bitrateKbps, 50000);
  EXPECT_TRUE(f.rtspEncrypted);
  c.codec = VideoCodec::hevc;
  EXPECT_EQ(StreamController::bridgeConfig(c).codec, 1);
}

// Every mode must survive the round trip. Matching is exact, so a capital letter is enough to find
// no mode.
TEST(TSurroundMode, StoredTexts) {
  for (TSurroundMode mode : allSurroundModes) EXPECT_EQ(surroundModeFromStoredText(storedText(mode)), mode);
  EXPECT_EQ(storedText(TSurroundMode::surround51), "surround51");
  EXPECT_FALSE(surroundModeFromStoredText("Stereo"));
  EXPECT_FALSE(surroundModeFromStoredText(""));
}

TEST(StreamSettings, LoadsDefaultsAndWritesEachChange) {
  platform::defaults::DefaultsStore store;
  {
    StreamSettings settings(store);
    EXPECT_EQ(settings.surroundMode(), TSurroundMode::stereo);
    EXPECT_FALSE(settings.swapButtons());
    settings.setSurroundMode(TSurroundMode::surround71);
    settings.setSwapButtons(true);
    EXPECT_EQ(store.string("quarro.stream.surroundMode"), "surround71");
    EXPECT_EQ(store.boolValue("quarro.stream.swapButtons"), true);
  }
  // The first settings object is gone by now, so these values can only come from the store.
  StreamSettings reloaded(store);
  EXPECT_EQ(reloaded.surroundMode(), TSurroundMode::surround71);
  EXPECT_TRUE(reloaded.swapButtons());
}

TEST(StreamSettings, UnknownModeReadsAsStereoAndStaysStoredUntilChanged) {
  platform::defaults::DefaultsStore store;
  ASSERT_TRUE(store.setString("quarro.stream.surroundMode", "quadraphonic"));
  StreamSettings settings(store);
  EXPECT_EQ(settings.surroundMode(), TSurroundMode::stereo);
  EXPECT_EQ(store.string("quarro.stream.surroundMode"), "quadraphonic");
  // The mode already reads as stereo, but setting it must still write; a setter that skipped equal
  // values would leave the unknown text stored.
  settings.setSurroundMode(TSurroundMode::stereo);
  EXPECT_EQ(store.string("quarro.stream.surroundMode"), "stereo");
}

}  // namespace
}  // namespace quarro::app
