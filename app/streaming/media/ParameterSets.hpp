// The VPS, SPS and PPS of a decode unit: what a video format is built from.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "streaming/media/NALCodec.hpp"
#include "streaming/media/NALUnit.hpp"

namespace quarro::app {

struct ParameterSets {
  using Bytes = std::vector<std::uint8_t>;
  std::optional<Bytes> vps;  // HEVC only
  std::optional<Bytes> sps;
  std::optional<Bytes> pps;

  // The last unit of each kind (H.264 SPS 7, PPS 8; HEVC VPS 32, SPS 33, PPS 34); the rest are ignored.
  static ParameterSets extract(const std::vector<NALUnit>& units, NALCodec codec);
  // True for the unit types `extract` takes.
  static bool isParameterSet(int type, NALCodec codec) noexcept;

  friend bool operator==(const ParameterSets&, const ParameterSets&) = default;
};

}  // namespace quarro::app
