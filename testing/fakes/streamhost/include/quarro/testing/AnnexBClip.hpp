// An H.264 or HEVC Annex-B elementary stream cut into access units, as a streaming host would send them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarro::testing {

struct AccessUnit {
  std::vector<std::uint8_t> bytes;  // Annex-B, start codes included
  bool keyFrame = false;
};

struct AnnexBClip {
  bool hevc = false;
  std::vector<AccessUnit> units;

  // Cuts a stream into access units (a picture may have several slices); nothing when the file cannot be read
  // or holds no picture.
  static std::optional<AnnexBClip> load(const std::string& path, bool hevc);
  static AnnexBClip split(const std::vector<std::uint8_t>& stream, bool hevc);
};

}  // namespace quarro::testing
