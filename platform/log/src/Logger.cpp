// One process-wide spdlog logger behind every Logger; the channel name goes into each line.
#include "quarro/platform/log/Logger.hpp"

#include <atomic>
#include <mutex>

#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "quarro/platform/log/Redaction.hpp"

namespace quarro::platform::log {
namespace {

std::atomic<int> minimumLevel{static_cast<int>(Level::info)};

struct Backend {
  std::mutex mutex;
  std::shared_ptr<spdlog::logger> logger;
};

std::shared_ptr<spdlog::logger> makeLogger(std::shared_ptr<spdlog::sinks::sink> sink) {
  if (!sink) sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  auto logger = std::make_shared<spdlog::logger>("quarro", std::move(sink));
  logger->set_pattern("%Y-%m-%d %H:%M:%S.%e %v");
  logger->set_level(spdlog::level::trace);
  logger->flush_on(spdlog::level::warn);
  return logger;
}

Backend& backend() {
  static Backend instance{.mutex = {}, .logger = makeLogger(nullptr)};
  return instance;
}

std::shared_ptr<spdlog::logger> currentLogger() {
  auto& b = backend();
  std::lock_guard lock(b.mutex);
  return b.logger;
}

spdlog::level::level_enum toSpdlog(Level level) {
  switch (level) {
    case Level::debug:
      return spdlog::level::debug;
    case Level::info:
    case Level::notice:
      return spdlog::level::info;
    case Level::warning:
      return spdlog::level::warn;
    case Level::error:
      return spdlog::level::err;
    case Level::fault:
      return spdlog::level::critical;
  }
  return spdlog::level::info;
}

// A message is one line: embedded line breaks would let text forge further lines.
void appendOneLine(std::string& out, std::string_view message) {
  for (char c : message) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
}

}  // namespace

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

void Logger::write(Level level, std::string_view message) const {
  if (!isEnabled(level)) return;
  std::string line;
  line.reserve(message.size() + subsystem_.size() + category_.size() + 16);
  line += levelName(level);
  line += " [";
  line += subsystem_;
  line += ':';
  line += category_;
  line += "] ";
  // Masked here as well, so a caller that forgets to redact still leaks nothing.
  appendOneLine(line, maskSecrets(message));
  currentLogger()->log(toSpdlog(level), "{}", line);
}

void Logger::setMinimumLevel(Level level) {
  minimumLevel.store(static_cast<int>(level));
}

bool Logger::isEnabled(Level level) {
  return static_cast<int>(level) >= minimumLevel.load();
}

void Logger::setSink(std::shared_ptr<spdlog::sinks::sink> sink) {
  auto logger = makeLogger(std::move(sink));
  auto& b = backend();
  std::lock_guard lock(b.mutex);
  b.logger = std::move(logger);
}

}  // namespace quarro::platform::log
