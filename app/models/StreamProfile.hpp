// The stream quality granted to a workspace or to a claimed session.
#pragma once

#include <cstdint>
#include <string>

#include "models/JsonValue.hpp"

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

  static json::Decoded<StreamProfile> fromJson(const json::Json& j);
  json::Json toJson() const;
  bool operator==(const StreamProfile&) const = default;
};

}  // namespace quarro::app
