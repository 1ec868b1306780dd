// Names of the log levels as they appear in a line.
#include "quarro/platform/log/Level.hpp"

namespace quarro::platform::log {

std::string_view levelName(Level level) {
  switch (level) {
    case Level::debug:
      return "debug";
    case Level::info:
      return "info";
    case Level::notice:
      return "notice";
    case Level::warning:
      return "warning";
    case Level::error:
      return "error";
    case Level::fault:
      return "fault";
  }
  return "notice";
}

}  // namespace quarro::platform::log
