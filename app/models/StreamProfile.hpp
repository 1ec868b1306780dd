// The stream quality granted to a workspace or to a claimed session.
#pragma once

#include <cstdint>
#include <string>

#include "models/JsonCodec.hpp"

namespace quarro::app {

struct StreamProfile {
  std::string id;
  std::string label;
  std::string resolution;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t fps = 0;
  std::int64_t bitrateKbps = 0;
  std::int64_t priceCentsPerStreamHour = 0;

  static auto fields() {
    using json::required;
    return std::tuple{required("id", &StreamProfile::id),
                      required("label", &StreamProfile::label),
                      required("resolution", &StreamProfile::resolution),
                      required("width", &StreamProfile::width),
                      required("height", &StreamProfile::height),
                      required("fps", &StreamProfile::fps),
                      required("bitrate_kbps", &StreamProfile::bitrateKbps),
                      required("price_cents_per_stream_hour", &StreamProfile::priceCentsPerStreamHour)};
  }
  bool operator==(const StreamProfile&) const = default;
};

}  // namespace quarro::app
