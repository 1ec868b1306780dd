// Every log line, debug included, written while the object lives; the log goes back to its default sink and
// level when it ends.
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include <spdlog/sinks/ostream_sink.h>
#include "quarro/platform/log/Logger.hpp"

namespace quarro::testing {

class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(lines_)) {
    platform::log::Logger::setMinimumLevel(platform::log::Level::debug);
    platform::log::Logger::setSink(sink_);
  }
  ~LogCapture() {
    platform::log::Logger::setSink(nullptr);
    platform::log::Logger::setMinimumLevel(platform::log::Level::info);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() const { return lines_.str(); }

 private:
  std::ostringstream lines_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

}  // namespace quarro::testing
