// The extension's one log channel.
#pragma once

#include "quarro/platform/log/Logger.hpp"

namespace quarro::files {

inline const platform::log::Logger& filesLog() {
  static const platform::log::Logger logger("app.quarro.files", "dav");
  return logger;
}

}  // namespace quarro::files
