// Input packets: the exact bytes of every builder and the channel of every kind.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "quarro/client/input/InputPackets.hpp"

namespace quarro::client::input {
namespace {

// Compares each packet builder's output with bytes written out by hand, then checks sizes and
// channel numbers separately. A packet begins with a four-byte big-endian length that counts what
// follows it, then four type bytes, then the payload. Byte order inside the payload depends on the
// kind: mouse positions are big-endian, while key codes, controller fields and floats are
// little-endian.
struct Expected {
  // Becomes the suffix of the test's name, so it must be unique in the table and made of letters
  // and digits.
  std::string name;
  Bytes packet;
  Bytes bytes;
};

class InputPacketBytes : public ::testing::TestWithParam<Expected> {};

TEST_P(InputPacketBytes, MatchTheWireLayout) {
  // For the absolute move, 1920 is 0x0780 and appears as 07 80. For the controller packet, the
  // buttons 0x00012345 are split: the low half goes out as 45 23 after the mask, and the high half
  // as 01 00 at the very end.
  EXPECT_EQ(GetParam().packet, GetParam().bytes);
}

// 1.5f = 00 00 C0 3F, -2.0f = 00 00 00 C0, 0.25f = 00 00 80 3E (little-endian IEEE-754)
INSTANTIATE_TEST_SUITE_P(
    Builders, InputPacketBytes,
    ::testing::Values(
        Expected{"MouseMoveRel", buildMouseMoveRel(1, -1), {0, 0, 0, 8, 7, 0, 0, 0, 0x00, 0x01, 0xFF, 0xFF}},
        Expected{"MouseMoveAbs",
                 buildMouseMoveAbs(0x0102, -2, 1920, 1080),
                 {0, 0, 0, 14, 5, 0, 0, 0, 0x01, 0x02, 0xFF, 0xFE, 0, 0, 0x07, 0x80, 0x04, 0x38}},
        Expected{"MouseButtonDown", buildMouseButton(1, true), {0, 0, 0, 5, 8, 0, 0, 0, 1}},
        Expected{"MouseButtonUp", buildMouseButton(1, false), {0, 0, 0, 5, 9, 0, 0, 0, 1}},
        Expected{"Scroll", buildScroll(-120), {0, 0, 0, 8, 10, 0, 0, 0, 0xFF, 0x88, 0xFF, 0x88}},
        Expected{"HScroll", buildHScroll(120), {0, 0, 0, 8, 0x01, 0x00, 0x00, 0x55, 0x00, 0x78, 0x00, 0x78}},
        Expected{
            "KeyDown", buildKeyEvent(0x41, true, 0), {0, 0, 0, 9, 3, 0, 0, 0, 0x00, 0x41, 0x00, 0x00, 0x00}},
        Expected{
            "KeyUp", buildKeyEvent(0x41, false, 0), {0, 0, 0, 9, 4, 0, 0, 0, 0x00, 0x41, 0x00, 0x00, 0x00}},
        Expected{"KeyWideCode",
                 buildKeyEvent(0x1234, true, 0x05),
                 {0, 0, 0, 9, 3, 0, 0, 0, 0x00, 0x34, 0x12, 0x05, 0x00}},
        Expected{"TextEmpty", buildTextEvent(""), {0, 0, 0, 4, 23, 0, 0, 0}},
        Expected{"TextUtf8", buildTextEvent("h\xC3\xA9"), {0, 0, 0, 7, 23, 0, 0, 0, 'h', 0xC3, 0xA9}},
        Expected{"MultiController",
                 buildMultiController(17, 0x0003, 0x00012345, 0x10, 0xFF, -1, 2, 0x7FFF, -32768),
                 {0,    0,    0,    22,   12,   0,    0,    0,    0x11, 0x00, 0x03, 0x00, 0x45,
                  0x23, 0x10, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0xFF, 0x7F, 0x00, 0x80, 0x01, 0x00}},
        Expected{"ControllerArrival",
                 buildControllerArrival(2, 1, 0x0102, 0xAABBCCDD),
                 {0, 0, 0, 12, 0x04, 0x00, 0x00, 0x55, 2, 1, 0x02, 0x01, 0xDD, 0xCC, 0xBB, 0xAA}},
        Expected{"Touch",
                 buildTouch(1, 90, 0x01020304, 1.5f, -2.0f, 0.25f),
                 {0,    0, 0, 32, 0x02, 0x00, 0x00, 0x55, 1,    0, 90, 0, 0x04, 0x03, 0x02, 0x01, 0, 0, 0xC0,
                  0x3F, 0, 0, 0,  0xC0, 0,    0,    0x80, 0x3E, 0, 0,  0, 0,    0,    0,    0,    0}},
        Expected{"Pen",
                 buildPen(2, 1, 3, 1.5f, -2.0f, 0.25f, 0x0201, 45),
                 {0, 0,    0, 32, 0x03, 0x00, 0x00, 0x55, 2,  1, 3, 0, 0, 0, 0xC0, 0x3F, 0, 0,
                  0, 0xC0, 0, 0,  0x80, 0x3E, 1,    2,    45, 0, 0, 0, 0, 0, 0,    0,    0, 0}}),
    [](const auto& info) { return info.param.name; });

TEST(InputPackets, PayloadSizesMatchTheLengthField) {
  // Arguments are mostly zero because the size of these packets does not depend on them; text is
  // the exception, with one payload byte per byte of the string.
  const std::vector<std::pair<Bytes, std::size_t>> cases = {
      {buildMouseMoveRel(0, 0), 4},
      {buildMouseMoveAbs(0, 0, 0, 0), 10},
      {buildMouseButton(0, true), 1},
      {buildScroll(0), 4},
      {buildHScroll(0), 4},
      {buildKeyEvent(0, true, 0), 5},
      {buildTextEvent("abc"), 3},
      {buildMultiController(0, 0, 0, 0, 0, 0, 0, 0, 0), 18},
      {buildControllerArrival(0, 0, 0, 0), 8},
      {buildTouch(0, 0, 0, 0, 0, 0), 28},
      {buildPen(0, 0, 0, 0, 0, 0, 0, 0), 28}};
  for (const auto& [packet, payload] : cases) {
    // Stops the test on a wrong size, so the header bytes below are not read from a packet too
    // short to have them.
    ASSERT_EQ(packet.size(), payload + 8);
    const std::uint32_t length = (std::uint32_t{packet[0]} << 24) | (std::uint32_t{packet[1]} << 16) |
                                 (std::uint32_t{packet[2]} << 8) | packet[3];
    // The length leaves out its own four bytes but counts the four of the type. The text abc makes
    // 11 bytes in total, with a length of 7.
    EXPECT_EQ(length, payload + 4);
  }
}

TEST(InputPackets, ChannelsPerKind) {
  EXPECT_EQ(kMouseChannel, 3);
  EXPECT_EQ(kKeyboardChannel, 2);
  EXPECT_EQ(kTextChannel, 6);
  EXPECT_EQ(kPenChannel, 4);
  EXPECT_EQ(kTouchChannel, 5);
  EXPECT_EQ(controllerChannel(0), 0x10);
  // Only the low four bits of the number choose the channel: 17 is 16 + 1, so it shares 0x11 with
  // controller 1 and stays within 0x10 to 0x1F. The packet itself still carries 17 in full.
  EXPECT_EQ(controllerChannel(17), 0x11);
  EXPECT_EQ(controllerChannel(15), 0x1F);
}

}  // namespace
}  // namespace quarro::client::input
