// The host's reading of input packets: 4-byte big-endian length, 4-byte little-endian type, payload.
#include "quarro/testing/FakeInputEvent.hpp"

#include <cstring>

namespace quarro::testing {
namespace {

// Big-endian and signed, so the bytes FF FE read as -2. The caller must make sure both bytes
// exist.
std::int16_t be16(const std::vector<std::uint8_t>& p, std::size_t at) {
  return static_cast<std::int16_t>(p[at] << 8 | p[at + 1]);
}

std::uint16_t le16(const std::vector<std::uint8_t>& p, std::size_t at) {
  return static_cast<std::uint16_t>(p[at] | p[at + 1] << 8);
}

std::uint32_t le32(const std::vector<std::uint8_t>& p, std::size_t at) {
  // The top byte is widened to unsigned before the shift, since shifting it by 24 as an int could
  // reach the sign bit.
  return p[at] | p[at + 1] << 8 | p[at + 2] << 16 | static_cast<std::uint32_t>(p[at + 3]) << 24;
}

// Each known type checks that the payload is long enough before reading fields. A payload that is
// too short leaves the switch and is described as an unknown type, just like a type not listed
// here.
std::string describe(std::uint32_t type, const std::vector<std::uint8_t>& p) {
  auto need = [&](std::size_t n) { return p.size() >= n; };
  switch (type) {
    case 7:
      if (need(4))
        return "mouseMoveRel dx=" + std::to_string(be16(p, 0)) + " dy=" + std::to_string(be16(p, 2));
      break;
    case 5:
      if (need(10)) {
        return "mouseMoveAbs x=" + std::to_string(be16(p, 0)) + " y=" + std::to_string(be16(p, 2)) +
               " w=" + std::to_string(be16(p, 6)) + " h=" + std::to_string(be16(p, 8));
      }
      break;
    case 8:
    case 9:
      if (need(1))
        return std::string(type == 8 ? "mouseDown" : "mouseUp") + " button=" + std::to_string(p[0]);
      break;
    case 10:
      if (need(4)) return "scroll amount=" + std::to_string(be16(p, 0));
      break;
    case 0x55000001:
      if (need(4)) return "hScroll amount=" + std::to_string(be16(p, 0));
      break;
    case 3:
    case 4:
      if (need(5)) {
        // The key code is little-endian and starts at the odd offset 1, unlike the big-endian
        // mouse fields.
        return std::string(type == 3 ? "keyDown" : "keyUp") + " key=" + std::to_string(le16(p, 1)) +
               " modifiers=" + std::to_string(p[3]);
      }
      break;
    case 23:
      return "text " + std::string(p.begin(), p.end());
    case 12:
      if (need(18)) {
        // The button mask is split: the low 16 bits are at offset 4 and the high 16 at offset 16.
        // Low 0x1000 with high 0x0001 gives 0x11000, printed as 69632.
        return "controller number=" + std::to_string(le16(p, 0)) +
               " buttons=" + std::to_string(le16(p, 4) | static_cast<std::uint32_t>(le16(p, 16)) << 16);
      }
      break;
    case 0x55000004:
      if (need(8))
        return "controllerArrival number=" + std::to_string(p[0]) + " type=" + std::to_string(p[1]);
      break;
    case 0x55000002:
      if (need(28)) return "touch event=" + std::to_string(p[0]) + " pointer=" + std::to_string(le32(p, 4));
      break;
    case 0x55000003:
      if (need(28)) return "pen event=" + std::to_string(p[0]) + " tool=" + std::to_string(p[1]);
      break;
    default:
      break;
  }
  return "unknown type=" + std::to_string(type);
}

}  // namespace

std::optional<FakeInputEvent> FakeInputEvent::decode(const std::vector<std::uint8_t>& packet,
                                                     std::uint8_t channel) {
  // Both header fields must be present; this also keeps the size() - 4 below from wrapping.
  if (packet.size() < 8) return std::nullopt;
  const std::uint32_t length =
      static_cast<std::uint32_t>(packet[0]) << 24 | packet[1] << 16 | packet[2] << 8 | packet[3];
  // The length counts everything after itself, including the type. A 12-byte packet must therefore
  // say 8 and has a 4-byte payload. Longer and shorter packets are both rejected.
  if (length != packet.size() - 4) return std::nullopt;
  FakeInputEvent event;
  event.type = le32(packet, 4);
  event.channel = channel;
  event.payload.assign(packet.begin() + 8, packet.end());
  event.description = describe(event.type, event.payload);
  return event;
}

}  // namespace quarro::testing
