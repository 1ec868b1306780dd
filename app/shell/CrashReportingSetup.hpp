// Crash reporting in its smallest form: off unless an endpoint is configured. When on, a crash signal
// leaves a small report (which signal, the app's version, the system's kind, the environment name and the
// time: nothing about the user, the computer or its files, and no log lines) in a folder of the app, and the
// next launch sends the reports it finds there to the endpoint.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>
#include <quarro/platform/dispatch/Async.hpp>

#include "orchestrator/UrlSession.hpp"

namespace quarro::app {

// Reads one variable of the process environment; nothing when it is missing.
using EnvironmentLookup = std::function<const char*(const char*)>;
EnvironmentLookup processEnvironment();

struct CrashReportingSetup {
  static constexpr const char* endpointVariable = "QUARRO_CRASH_ENDPOINT";
  static constexpr const char* environmentVariable = "QUARRO_CRASH_ENVIRONMENT";

  // The configured endpoint; none when the variable is missing or empty (there is no built-in one).
  static std::optional<std::string> endpoint(const EnvironmentLookup& lookup = processEnvironment());
  // "production" unless the variable names another.
  static std::string environment(const EnvironmentLookup& lookup = processEnvironment());
  // $XDG_DATA_HOME/quarro/crash-reports, else under ~/.local/share.
  static std::filesystem::path reportFolder(const EnvironmentLookup& lookup = processEnvironment());

  // At launch: with an endpoint, installs the crash handlers and sends what earlier crashes left, in a task
  // on the main executor. Answers whether reporting is on.
  static bool start();
};

class CrashReporter {
 public:
  struct Options {
    std::string endpoint;
    std::string environment;
    std::filesystem::path folder;
  };

  explicit CrashReporter(Options options);

  // Crash signals (segmentation fault, bus error, abort, illegal instruction, arithmetic error) write a
  // report, then the process ends as it would have without us. One reporter per process.
  void installHandlers();
  // Writes the report a crash by `signal` would leave; only async-signal-safe calls.
  void recordCrash(int signal) const noexcept;

  // Sends each waiting report as JSON and removes those the endpoint took (2xx) and those never to be
  // sent; the others wait for the next launch. Answers how many were delivered.
  platform::dispatch::Async<int> sendPending(UrlSession session) const;

  // Reports of the development environment are dropped; every other one goes out unchanged.
  static bool shouldSend(const nlohmann::json& report);

 private:
  Options options_;
  std::string prefix_;  // the report up to the signal's name, made once so a crash only copies it
  std::string pathPrefix_;
};

}  // namespace quarro::app
