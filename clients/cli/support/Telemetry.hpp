// Usage reports: the install id, the command names reported, and the one event sent after a command.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "api/Auth.hpp"
#include "support/Context.hpp"

namespace quarro::cli {

bool telemetryDisabled(const std::string& value);
bool telemetryOff();
std::int64_t processStartSeconds();
void markProcessStart();

std::string installID();
std::string loadOrMintInstallID();
std::optional<std::string> readInstallID(const std::string& path);
std::optional<std::string> storeInstallID(const std::string& dir, const std::string& id);
std::string newUUIDv4();
bool validInstallID(const std::string& id);

// The canonical name of a command line, or nullopt when it is not reported.
std::optional<std::string> commandWords(const std::vector<std::string>& words);

struct CommandReport {
  std::string command;
  Clock::time_point started;
  std::optional<Tokens> found;
  // Sends the event within 1.5 seconds of a fresh context; never fails and never prints.
  void finish(int exitCode) const;
};

std::optional<CommandReport> beginCommandReport(const std::vector<std::string>& words);
std::string reportToken(const std::optional<Tokens>& found, int exitCode);
void sendCLICommand(const Context& ctx, const std::string& base, const std::string& token,
                    const std::string& command, int exitCode, std::chrono::milliseconds duration,
                    SysTime now);

}  // namespace quarro::cli
