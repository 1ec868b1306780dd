// One workspace with its running state: the answer of the one-workspace read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/Runtime.hpp"
#include "models/StreamProfile.hpp"
#include "workspaces/Workstation.hpp"

namespace quarro::app {

struct WorkstationDetail {
  Workstation workstation;
  std::optional<Runtime> runtime;
  std::optional<std::string> resolution;
  std::optional<StreamProfile> streamProfile;
  std::optional<std::int64_t> sharedBytes;

  static json::Decoded<WorkstationDetail> fromJson(const json::Json& j);
  json::Json toJson() const;
};

}  // namespace quarro::app
