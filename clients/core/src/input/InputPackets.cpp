// Byte layout of the input packets. Mouse and scroll fields are big-endian, every other field
// little-endian; floats are IEEE-754 single precision, little-endian.
#include "quarro/client/input/InputPackets.hpp"

#include <bit>
#include <cstddef>

namespace quarro::client::input {
namespace {

// Appends fields to a payload being built.
class PayloadWriter {
 public:
  // Builds each input event as one self-contained packet: a writer gathers the payload fields,
  // then packet() hands them to buildInputOp(), which puts the length and type in front. The
  // writer's calls return the writer itself, so the order of the chained calls is the byte order.
  // Text skips the writer and passes its bytes straight on. The size given to the writer only
  // reserves memory; the bytes written decide the length.
  explicit PayloadWriter(std::size_t size) { bytes_.reserve(size); }
  PayloadWriter& u8(std::uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  PayloadWriter& be16(std::uint16_t v) {
    return u8(static_cast<std::uint8_t>(v >> 8)).u8(static_cast<std::uint8_t>(v));
  }
  PayloadWriter& le16(std::uint16_t v) {
    return u8(static_cast<std::uint8_t>(v)).u8(static_cast<std::uint8_t>(v >> 8));
  }
  PayloadWriter& le32(std::uint32_t v) {
    // Low half first, and each half low byte first: 0x12345678 becomes 78 56 34 12.
    return le16(static_cast<std::uint16_t>(v)).le16(static_cast<std::uint16_t>(v >> 16));
  }
  // Sends the bit pattern, not a converted number: 1.0f is 0x3F800000, so the bytes are 00 00 80
  // 3F.
  PayloadWriter& f32(float v) { return le32(std::bit_cast<std::uint32_t>(v)); }
  Bytes packet(std::uint32_t type) const { return buildInputOp(type, bytes_); }

 private:
  Bytes bytes_;
};

// Keeps the two's complement pattern, so -2 becomes 0xFFFE.
std::uint16_t bits(std::int16_t v) {
  return static_cast<std::uint16_t>(v);
}

}  // namespace

Bytes buildInputOp(std::uint32_t type, std::span<const std::uint8_t> payload) {
  // The length counts the four type bytes and the payload but not itself: a 4-byte payload gives 8
  // in a 12-byte packet.
  const auto length = static_cast<std::uint32_t>(payload.size() + 4);
  Bytes out;
  out.reserve(payload.size() + 8);
  // The length goes most significant byte first, unlike the type after it.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(length >> shift));
  for (int shift = 0; shift <= 24; shift += 8) out.push_back(static_cast<std::uint8_t>(type >> shift));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes buildMouseMoveRel(std::int16_t dx, std::int16_t dy) {
  return PayloadWriter(4).be16(bits(dx)).be16(bits(dy)).packet(kTypeMouseMoveRel);
}

Bytes buildMouseMoveAbs(std::int16_t x, std::int16_t y, std::int16_t refWidth, std::int16_t refHeight) {
  return PayloadWriter(10)
      .be16(bits(x))
      .be16(bits(y))
      .be16(0)
      .be16(bits(refWidth))
      .be16(bits(refHeight))
      .packet(kTypeMouseMoveAbs);
}

Bytes buildMouseButton(std::uint8_t button, bool down) {
  return PayloadWriter(1).u8(button).packet(down ? kTypeMouseButtonDown : kTypeMouseButtonUp);
}

Bytes buildScroll(std::int16_t amount) {
  return PayloadWriter(4).be16(bits(amount)).be16(bits(amount)).packet(kTypeScroll);
}

Bytes buildHScroll(std::int16_t amount) {
  return PayloadWriter(4).be16(bits(amount)).be16(bits(amount)).packet(kTypeHScroll);
}

Bytes buildKeyEvent(std::uint16_t keyCode, bool down, std::uint8_t modifiers) {
  return PayloadWriter(5).u8(0).le16(keyCode).u8(modifiers).u8(0).packet(down ? kTypeKeyDown : kTypeKeyUp);
}

// The text gets no terminator and no count of its own, so its size shows only in the packet
// length; empty text still makes an 8-byte packet.
Bytes buildTextEvent(std::string_view utf8) {
  const auto* begin = reinterpret_cast<const std::uint8_t*>(utf8.data());
  return buildInputOp(kTypeText, std::span<const std::uint8_t>(begin, utf8.size()));
}

// The button mask is split: the low half goes before the triggers, the high half after the sticks,
// so 0x00010002 puts 2 in the first place and 1 in the second.
Bytes buildMultiController(std::uint8_t number, std::uint16_t activeMask, std::uint32_t buttons,
                           std::uint8_t leftTrigger, std::uint8_t rightTrigger, std::int16_t lx,
                           std::int16_t ly, std::int16_t rx, std::int16_t ry) {
  return PayloadWriter(18)
      .le16(number)
      .le16(activeMask)
      .le16(static_cast<std::uint16_t>(buttons))
      .u8(leftTrigger)
      .u8(rightTrigger)
      .le16(bits(lx))
      .le16(bits(ly))
      .le16(bits(rx))
      .le16(bits(ry))
      .le16(static_cast<std::uint16_t>(buttons >> 16))
      .packet(kTypeMultiController);
}

// The number takes one byte here, while buildMultiController() widens it to two.
Bytes buildControllerArrival(std::uint8_t number, std::uint8_t type, std::uint16_t capabilities,
                             std::uint32_t supportedButtons) {
  return PayloadWriter(8)
      .u8(number)
      .u8(type)
      .le16(capabilities)
      .le32(supportedButtons)
      .packet(kTypeControllerArrival);
}

Bytes buildTouch(std::uint8_t eventType, std::uint16_t rotation, std::uint32_t pointerId, float x, float y,
                 float pressure) {
  return PayloadWriter(28)
      .u8(eventType)
      .u8(0)
      .le16(rotation)
      .le32(pointerId)
      .f32(x)
      .f32(y)
      .f32(pressure)
      .le32(0)
      .le32(0)
      .packet(kTypeTouch);
}

// Same 28 bytes as a touch, but rotation comes after the floats instead of before them, and there
// is no pointer id.
Bytes buildPen(std::uint8_t eventType, std::uint8_t toolType, std::uint8_t buttons, float x, float y,
               float pressure, std::uint16_t rotation, std::uint8_t tilt) {
  return PayloadWriter(28)
      .u8(eventType)
      .u8(toolType)
      .u8(buttons)
      .u8(0)
      .f32(x)
      .f32(y)
      .f32(pressure)
      .le16(rotation)
      .u8(tilt)
      .u8(0)
      .le32(0)
      .le32(0)
      .packet(kTypePen);
}

}  // namespace quarro::client::input
