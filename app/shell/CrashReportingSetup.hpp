// Crash reporting in its smallest form: off unless an endpoint is configured. When on, a crash signal, a
// main loop that does not turn for 5 seconds (a hang) and an end asked by the system (SIGTERM, SIGHUP) each
// leave a small report (its kind, the signal, the app's version, the system's kind, the environment name and
// the time: nothing about the user, the computer or its files, and no log lines) in a folder of the app, and
// the next launch sends the reports it finds there to the endpoint.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>
#include "quarro/platform/dispatch/Async.hpp"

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

  // At launch: with an endpoint, installs the crash handlers, starts watching the main loop for hangs and
  // sends what earlier runs left, in a task on the main executor. Answers whether reporting is on.
  static bool start();
  // A termination signal the app is about to quit for; recorded when reporting is on and the signal came
  // from the system rather than the terminal (SIGTERM, SIGHUP).
  static void noteTermination(int signal);
  // At quit, before the main executor ends: the hang watch stops.
  static void end();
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
  // The main loop did not turn for `seconds`.
  void recordHang(long long seconds) const noexcept;
  // The system asked the app to end with `signal`.
  void recordTermination(int signal) const noexcept;

  // Sends each waiting report as JSON and removes those the endpoint took (2xx) and those never to be
  // sent; the others wait for the next launch. Answers how many were delivered.
  platform::dispatch::Async<int> sendPending(UrlSession session) const;

  // Reports of the development environment are dropped; every other one goes out unchanged.
  static bool shouldSend(const nlohmann::json& report);

 private:
  // Writes one report: the fixed fields, its kind, then `tail` (more fields, none of them the first).
  void write(const char* kind, const char* tail) const noexcept;
  // A report whose detail is the signal that caused it.
  void recordSignal(const char* kind, int signal) const noexcept;

  Options options_;
  std::string prefix_;  // the fixed fields, made once so a crash only copies them
  std::string pathPrefix_;
};

}  // namespace quarro::app
