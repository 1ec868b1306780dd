// Input events to packets on their control channels.
#include "quarro/client/input/InputSender.hpp"

#include "quarro/client/input/InputPackets.hpp"

namespace quarro::client::input {

// Gives each input event a method that builds its packet and passes it, with the channel for its
// kind, to the send function supplied at construction. They all go through send(), the one place
// where a missing send function is handled. The send function is called on the caller's thread;
// nothing is queued, merged or remembered here, so pairing each keyDown() with a keyUp() is up to
// the caller.
InputSender::InputSender(SendFunction send) : send_(std::move(send)) {}

// Without a send function the event is dropped and the caller gets no sign of it.
void InputSender::send(const Bytes& packet, std::uint8_t channel) const {
  if (!send_ || packet.empty()) return;
  send_(packet, channel);
}

void InputSender::mouseMoveRel(std::int16_t dx, std::int16_t dy) const {
  send(buildMouseMoveRel(dx, dy), kMouseChannel);
}

void InputSender::mouseMoveAbs(std::int16_t x, std::int16_t y, std::int16_t refWidth,
                               std::int16_t refHeight) const {
  send(buildMouseMoveAbs(x, y, refWidth, refHeight), kMouseChannel);
}

void InputSender::mouseButton(std::uint8_t button, bool down) const {
  send(buildMouseButton(button, down), kMouseChannel);
}

void InputSender::scroll(std::int16_t amount) const {
  send(buildScroll(amount), kMouseChannel);
}

void InputSender::hScroll(std::int16_t amount) const {
  send(buildHScroll(amount), kMouseChannel);
}

// Press and release share one channel and one payload layout; only the packet type tells them
// apart.
void InputSender::keyDown(std::uint16_t keyCode, std::uint8_t modifiers) const {
  send(buildKeyEvent(keyCode, true, modifiers), kKeyboardChannel);
}

void InputSender::keyUp(std::uint16_t keyCode, std::uint8_t modifiers) const {
  send(buildKeyEvent(keyCode, false, modifiers), kKeyboardChannel);
}

// Empty text is still sent: its packet has 8 header bytes, so the empty check in send() does not
// stop it.
void InputSender::text(std::string_view utf8) const {
  send(buildTextEvent(utf8), kTextChannel);
}

void InputSender::multiController(std::uint8_t number, std::uint16_t activeMask, std::uint32_t buttons,
                                  std::uint8_t leftTrigger, std::uint8_t rightTrigger, std::int16_t lx,
                                  std::int16_t ly, std::int16_t rx, std::int16_t ry) const {
  // The channel follows the controller number, and controllerArrival() picks it the same way, so
  // both packets of one controller share a channel.
  send(buildMultiController(number, activeMask, buttons, leftTrigger, rightTrigger, lx, ly, rx, ry),
       controllerChannel(number));
}

void InputSender::controllerArrival(std::uint8_t number, std::uint8_t type, std::uint16_t capabilities,
                                    std::uint32_t supportedButtons) const {
  send(buildControllerArrival(number, type, capabilities, supportedButtons), controllerChannel(number));
}

void InputSender::touch(std::uint8_t eventType, std::uint16_t rotation, std::uint32_t pointerId, float x,
                        float y, float pressure) const {
  send(buildTouch(eventType, rotation, pointerId, x, y, pressure), kTouchChannel);
}

void InputSender::pen(std::uint8_t eventType, std::uint8_t toolType, std::uint8_t buttons, float x, float y,
                      float pressure, std::uint16_t rotation, std::uint8_t tilt) const {
  send(buildPen(eventType, toolType, buttons, x, y, pressure, rotation, tilt), kPenChannel);
}

}  // namespace quarro::client::input
