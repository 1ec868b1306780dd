// Turns the access units of a test clip into what the display layer takes: a format from the parameter sets
// of key frames and length-prefixed samples of the other units.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarro/platform/video/Sample.hpp"
#include "quarro/testing/AnnexBClip.hpp"
#include "quarro/testing/TestClips.hpp"

namespace quarro::platform::video::testing {

using Bytes = std::vector<std::uint8_t>;

inline std::vector<Bytes> nalUnits(const Bytes& annexB) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i + 2 < annexB.size(); ++i)
    if (annexB[i] == 0 && annexB[i + 1] == 0 && annexB[i + 2] == 1) starts.push_back(i + 3);
  std::vector<Bytes> out;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    std::size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : annexB.size();
    while (k + 1 < starts.size() && end > starts[k] && annexB[end - 1] == 0) --end;  // 4-byte start codes
    out.emplace_back(annexB.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                     annexB.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return out;
}

inline int unitType(bool hevc, const Bytes& unit) {
  return hevc ? (unit[0] >> 1) & 0x3F : unit[0] & 0x1F;
}

inline bool isParameterSet(bool hevc, const Bytes& unit) {
  const int t = unitType(hevc, unit);
  return hevc ? t >= 32 && t <= 34 : t == 7 || t == 8;
}

// The parameter sets of one access unit in format order (VPS, SPS, PPS or SPS, PPS); absent ones are empty.
inline std::vector<Bytes> parameterSets(bool hevc, const Bytes& annexB) {
  std::vector<Bytes> sets(hevc ? 3 : 2);
  for (auto& unit : nalUnits(annexB)) {
    const int t = unitType(hevc, unit);
    const int slot = hevc ? t - 32 : t - 7;
    if (slot >= 0 && slot < static_cast<int>(sets.size())) sets[static_cast<std::size_t>(slot)] = unit;
  }
  return sets;
}

inline Bytes sampleData(bool hevc, const Bytes& annexB) {
  Bytes out;
  for (auto& unit : nalUnits(annexB)) {
    if (isParameterSet(hevc, unit)) continue;
    const auto n = static_cast<std::uint32_t>(unit.size());
    out.insert(out.end(),
               {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)});
    out.insert(out.end(), unit.begin(), unit.end());
  }
  return out;
}

// Every access unit as a sample, the format taken from the latest key frame's parameter sets.
inline std::vector<Sample> clipSamples(const quarro::testing::AnnexBClip& clip) {
  std::vector<Sample> out;
  std::shared_ptr<const VideoFormat> format;
  std::int64_t pts = 0;
  for (const auto& unit : clip.units) {
    if (unit.keyFrame) {
      auto made = VideoFormat::fromParameterSets(clip.hevc ? Codec::hevc : Codec::h264,
                                                 parameterSets(clip.hevc, unit.bytes));
      if (made) format = std::make_shared<const VideoFormat>(std::move(*made));
    }
    out.push_back({format, sampleData(clip.hevc, unit.bytes), pts});
    pts += 33'333;
  }
  return out;
}

inline std::optional<quarro::testing::AnnexBClip> loadClip(const std::string& name) {
  const auto path = quarro::testing::TestClips::find(name);
  if (path.empty()) return std::nullopt;
  return quarro::testing::AnnexBClip::load(path.string(), name.ends_with(".265"));
}

}  // namespace quarro::platform::video::testing
