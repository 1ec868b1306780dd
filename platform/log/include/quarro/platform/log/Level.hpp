// Severity of a log line, from chatty debugging detail to faults that need attention.
#pragma once

#include <string_view>

namespace quarro::platform::log {

enum class Level { debug, info, notice, warning, error, fault };

std::string_view levelName(Level level);

}  // namespace quarro::platform::log
