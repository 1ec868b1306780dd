// An input packet the fake host received, decoded field by field from the wire format.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarro::testing {

struct FakeInputEvent {
  std::uint32_t type = 0;
  std::uint8_t channel = 0;
  std::vector<std::uint8_t> payload;
  std::string description;  // e.g. "mouseMoveRel dx=1 dy=-1"

  // Nothing when the length prefix does not match the packet.
  static std::optional<FakeInputEvent> decode(const std::vector<std::uint8_t>& packet, std::uint8_t channel);
};

}  // namespace quarro::testing
