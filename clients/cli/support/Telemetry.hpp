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

std::string installId();
std::string loadOrMintInstallId();
std::optional<std::string> readInstallId(const std::string& path);
std::optional<std::string> storeInstallId(const std::string& dir, const std::string& id);
std::string newUuidV4();
bool validInstallId(const std::string& id);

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
void sendCliCommand(const Context& ctx, const std::string& base, const std::string& token,
                    const std::string& command, int exitCode, std::chrono::milliseconds duration,
                    SysTime now);

}  // namespace quarro::cli
