// The streaming host to pair and stream with: its address and two ports, the picture and bit rate asked
// for, and the workspace, region and machine it belongs to (none for a bare host address).
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace quarro::app {

struct PairingTarget {
  std::string address;
  int httpPort = 47989;
  int httpsPort = 47984;
  int width = 1920;
  int height = 1080;
  int bitrateKbps = 25000;
  std::optional<std::string> workstationId;
  std::optional<std::string> region;
  std::optional<std::string> machine;

  // "2560x1440", "3840×2160", "3840X2160": width and height; anything else, or nothing, 1920 × 1080.
  static std::pair<int, int> parseResolution(const std::optional<std::string>& text);

  bool operator==(const PairingTarget&) const = default;
};

}  // namespace quarro::app
