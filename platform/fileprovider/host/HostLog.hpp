// The host's one log channel: its lines are masked and written like the loaded extension's.
#pragma once

#include "quarro/platform/log/Logger.hpp"

namespace quarro::platform::fileprovider {

// Never destroyed: a FUSE or transfer thread may still log while the process exits.
inline const log::Logger& hostLog() {
  static const auto* logger = new log::Logger("app.quarro.files", "host");
  return *logger;
}

}  // namespace quarro::platform::fileprovider
