// The input sender: each event's packet bytes and control channel, as the host reads them.
#include <gtest/gtest.h>

#include <functional>

#include "quarro/client/input/InputSender.hpp"

namespace quarro::client::input {
namespace {

// Drives the input sender through its public calls and compares the bytes and channel number it
// passes to its send function with values written out by hand. Capture supplies that function, so
// each packet lands in a list instead of on a network. One test pins whole packets; another pins
// channels, plus the size of the longer packets.
struct Sent {
  Bytes packet;
  std::uint8_t channel;
};

struct Capture {
  std::vector<Sent> sent;
  // The lambda holds this object's address, so a copied or moved Capture would still append to the
  // list of the original.
  InputSender sender{[this](const Bytes& p, std::uint8_t c) { sent.push_back({p, c}); }};
};

TEST(InputSender, PacketsAndChannels) {
  struct Case {
    const char* name;
    std::function<void(const InputSender&)> call;
    Bytes packet;
    std::uint8_t channel;
  };
  // A packet opens with a big-endian count of the bytes after it, then a little-endian type: the
  // mouse move has 8, four for type 7 and four for 1 and -1. For gamepad 17, buttons 0x00012345
  // split into 0x2345 early and 0x0001 at the end, and the channel is 0x11, not 0x10 + 17.
  const std::vector<Case> cases = {
      {"mouse move", [](auto& s) { s.mouseMoveRel(1, -1); }, {0, 0, 0, 8, 7, 0, 0, 0, 0, 1, 0xFF, 0xFF}, 3},
      {"key down", [](auto& s) { s.keyDown(0x41, 0); }, {0, 0, 0, 9, 3, 0, 0, 0, 0, 0x41, 0, 0, 0}, 2},
      {"key up", [](auto& s) { s.keyUp(0x41, 0); }, {0, 0, 0, 9, 4, 0, 0, 0, 0, 0x41, 0, 0, 0}, 2},
      {"button up", [](auto& s) { s.mouseButton(1, false); }, {0, 0, 0, 5, 9, 0, 0, 0, 1}, 3},
      {"empty text", [](auto& s) { s.text(""); }, {0, 0, 0, 4, 23, 0, 0, 0}, 6},
      {"scroll", [](auto& s) { s.scroll(-2); }, {0, 0, 0, 8, 10, 0, 0, 0, 0xFF, 0xFE, 0xFF, 0xFE}, 3},
      {"gamepad 17",
       [](auto& s) { s.multiController(17, 1, 0x00012345, 0, 0, 0, 0, 0, 0); },
       {0, 0, 0, 22, 12, 0, 0, 0, 17, 0, 1, 0, 0x45, 0x23, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},
       0x11},
  };
  for (const auto& c : cases) {
    Capture cap;
    c.call(cap.sender);
    ASSERT_EQ(cap.sent.size(), 1u) << c.name;
    EXPECT_EQ(cap.sent[0].packet, c.packet) << c.name;
    EXPECT_EQ(cap.sent[0].channel, c.channel) << c.name;
  }
}

TEST(InputSender, EveryKindReachesItsChannel) {
  Capture cap;
  cap.sender.mouseMoveAbs(1, 2, 3, 4);
  cap.sender.hScroll(1);
  cap.sender.controllerArrival(2, 1, 3, 4);
  cap.sender.touch(1, 0, 7, 0.5f, 0.5f, 1.0f);
  cap.sender.pen(1, 2, 0, 0.5f, 0.5f, 1.0f, 90, 3);
  std::vector<int> channels;
  for (const auto& s : cap.sent) channels.push_back(s.channel);
  EXPECT_EQ(channels, (std::vector<int>{3, 3, 0x12, 5, 4}));
  EXPECT_EQ(cap.sent[3].packet.size(), 36u);
  EXPECT_EQ(cap.sent[4].packet.size(), 36u);
}

TEST(InputSender, EmptySendFunctionDropsEverything) {
  InputSender sender{InputSender::SendFunction{}};
  sender.mouseMoveRel(1, 1);  // must not throw
  SUCCEED();
}

}  // namespace
}  // namespace quarro::client::input
