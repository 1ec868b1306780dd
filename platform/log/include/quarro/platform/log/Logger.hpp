// A log channel named by subsystem and category ("app.quarro.files" / "dav"); cheap to copy.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <spdlog/sinks/sink.h>

#include "quarro/platform/log/Level.hpp"

namespace quarro::platform::log {

class Logger {
 public:
  Logger(std::string subsystem, std::string category);

  const std::string& subsystem() const { return subsystem_; }
  const std::string& category() const { return category_; }

  // Writes one line; known secret fields in it are masked (see maskSecrets), line breaks escaped.
  void write(Level level, std::string_view message) const;

  template <typename... Args>
  void debug(fmt::format_string<Args...> format, Args&&... args) const {
    emit(Level::debug, format, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void info(fmt::format_string<Args...> format, Args&&... args) const {
    emit(Level::info, format, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void notice(fmt::format_string<Args...> format, Args&&... args) const {
    emit(Level::notice, format, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void warning(fmt::format_string<Args...> format, Args&&... args) const {
    emit(Level::warning, format, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void error(fmt::format_string<Args...> format, Args&&... args) const {
    emit(Level::error, format, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void fault(fmt::format_string<Args...> format, Args&&... args) const {
    emit(Level::fault, format, std::forward<Args>(args)...);
  }

  // Lines below this level are dropped (process-wide; info by default).
  static void setMinimumLevel(Level level);
  static bool isEnabled(Level level);

  // Sends every line to this sink instead of standard error; nullptr restores standard error.
  static void setSink(std::shared_ptr<spdlog::sinks::sink> sink);

 private:
  template <typename... Args>
  void emit(Level level, fmt::format_string<Args...> format, Args&&... args) const {
    if (isEnabled(level)) write(level, fmt::format(format, std::forward<Args>(args)...));
  }

  std::string subsystem_;
  std::string category_;
};

}  // namespace quarro::platform::log
