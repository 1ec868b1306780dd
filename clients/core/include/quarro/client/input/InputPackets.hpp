// Builders of the binary input packets that carry keyboard, mouse, text, gamepad, touch and pen events
// to the streaming host inside the control channel, and the control-channel number of each kind.
// Every builder returns the whole packet: a 4-byte big-endian length (payload + 4), the 4-byte
// little-endian packet type, then the payload. Values pass through unchanged; their meaning is the caller's.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "quarro/client/Bytes.hpp"

namespace quarro::client::input {

// Control-channel numbers of the input kinds; each gamepad has its own channel.
inline constexpr std::uint8_t kKeyboardChannel = 2;
inline constexpr std::uint8_t kMouseChannel = 3;
inline constexpr std::uint8_t kPenChannel = 4;
inline constexpr std::uint8_t kTouchChannel = 5;
inline constexpr std::uint8_t kTextChannel = 6;
constexpr std::uint8_t controllerChannel(std::uint8_t number) {
  return static_cast<std::uint8_t>(0x10 + (number & 0x0F));
}

// Packet types.
inline constexpr std::uint32_t kTypeKeyDown = 3;
inline constexpr std::uint32_t kTypeKeyUp = 4;
inline constexpr std::uint32_t kTypeMouseMoveAbs = 5;
inline constexpr std::uint32_t kTypeMouseMoveRel = 7;
inline constexpr std::uint32_t kTypeMouseButtonDown = 8;
inline constexpr std::uint32_t kTypeMouseButtonUp = 9;
inline constexpr std::uint32_t kTypeScroll = 10;
inline constexpr std::uint32_t kTypeMultiController = 12;
inline constexpr std::uint32_t kTypeText = 23;
inline constexpr std::uint32_t kTypeHScroll = 0x55000001;
inline constexpr std::uint32_t kTypeTouch = 0x55000002;
inline constexpr std::uint32_t kTypePen = 0x55000003;
inline constexpr std::uint32_t kTypeControllerArrival = 0x55000004;

Bytes buildInputOp(std::uint32_t type, std::span<const std::uint8_t> payload);

Bytes buildMouseMoveRel(std::int16_t dx, std::int16_t dy);
Bytes buildMouseMoveAbs(std::int16_t x, std::int16_t y, std::int16_t refWidth, std::int16_t refHeight);
Bytes buildMouseButton(std::uint8_t button, bool down);
Bytes buildScroll(std::int16_t amount);
Bytes buildHScroll(std::int16_t amount);
Bytes buildKeyEvent(std::uint16_t keyCode, bool down, std::uint8_t modifiers);
Bytes buildTextEvent(std::string_view utf8);
Bytes buildMultiController(std::uint8_t number, std::uint16_t activeMask, std::uint32_t buttons,
                           std::uint8_t leftTrigger, std::uint8_t rightTrigger, std::int16_t lx,
                           std::int16_t ly, std::int16_t rx, std::int16_t ry);
Bytes buildControllerArrival(std::uint8_t number, std::uint8_t type, std::uint16_t capabilities,
                             std::uint32_t supportedButtons);
Bytes buildTouch(std::uint8_t eventType, std::uint16_t rotation, std::uint32_t pointerId, float x, float y,
                 float pressure);
Bytes buildPen(std::uint8_t eventType, std::uint8_t toolType, std::uint8_t buttons, float x, float y,
               float pressure, std::uint16_t rotation, std::uint8_t tilt);

}  // namespace quarro::client::input
