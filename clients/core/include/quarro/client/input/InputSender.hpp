// Builds an input packet per event and hands it, with the control-channel number of its kind, to a send
// function (the session binds it to the control stream).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "quarro/client/Bytes.hpp"

namespace quarro::client::input {

// Turns each input event into one packet and hands it to the function given at construction. The
// event methods are const and that function is the only data member, so no pressed key or pointer
// position is remembered between calls. Arguments already have fixed widths, so a wider int must
// be brought into range before the call: 40000 passed as a signed 16-bit value arrives as -25536.
class InputSender {
 public:
  using SendFunction = std::function<void(const Bytes& packet, std::uint8_t channel)>;

  explicit InputSender(SendFunction send);

  void mouseMoveRel(std::int16_t dx, std::int16_t dy) const;
  void mouseMoveAbs(std::int16_t x, std::int16_t y, std::int16_t refWidth, std::int16_t refHeight) const;
  void mouseButton(std::uint8_t button, bool down) const;
  void scroll(std::int16_t amount) const;
  void hScroll(std::int16_t amount) const;
  void keyDown(std::uint16_t keyCode, std::uint8_t modifiers) const;
  void keyUp(std::uint16_t keyCode, std::uint8_t modifiers) const;
  void text(std::string_view utf8) const;
  void multiController(std::uint8_t number, std::uint16_t activeMask, std::uint32_t buttons,
                       std::uint8_t leftTrigger, std::uint8_t rightTrigger, std::int16_t lx, std::int16_t ly,
                       std::int16_t rx, std::int16_t ry) const;
  void controllerArrival(std::uint8_t number, std::uint8_t type, std::uint16_t capabilities,
                         std::uint32_t supportedButtons) const;
  void touch(std::uint8_t eventType, std::uint16_t rotation, std::uint32_t pointerId, float x, float y,
             float pressure) const;
  void pen(std::uint8_t eventType, std::uint8_t toolType, std::uint8_t buttons, float x, float y,
           float pressure, std::uint16_t rotation, std::uint8_t tilt) const;

  void send(const Bytes& packet, std::uint8_t channel) const;

 private:
  // Callable from the const methods because std::function's call operator is const; calling it
  // while empty throws std::bad_function_call.
  SendFunction send_;
};

}  // namespace quarro::client::input
