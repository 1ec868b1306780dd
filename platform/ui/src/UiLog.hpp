// The view layer's log channel: its lines are masked and written like every other line of the process.
#pragma once

#include "quarro/platform/log/Logger.hpp"

namespace quarro::platform::ui {

// Never destroyed: a window or a hand-off thread may still log while the process exits.
inline const log::Logger& uiLog() {
  static const auto* logger = new log::Logger("app.quarro", "ui");
  return *logger;
}

}  // namespace quarro::platform::ui
