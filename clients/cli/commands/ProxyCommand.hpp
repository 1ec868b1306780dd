// The ssh ProxyCommand: wake a workspace if needed, wait until it answers, then carry the bytes.
#pragma once

#include <optional>
#include <string>

#include "api/Records.hpp"
#include "support/Context.hpp"

namespace quarro::cli {

struct Reachable {
  std::string nodeIp;
  std::int64_t port = 0;
};

std::optional<Reachable> addressOf(const WorkstationView& view);
std::string stageLabel(const std::string& stage);
// "host:port", with an IPv6 host in square brackets.
std::string joinHostPort(const std::string& host, std::int64_t port);

Status sshProxy(const Context& ctx, const std::string& workspaceArg, const std::string& portArg);
Result<Reachable> awaitReachable(const Context& ctx, const Workstation& ws);
Status startIfStopped(const Context& ctx, const WorkstationView& view, const Workstation& ws);
Result<int> dialWithRetry(const Context& ctx, const std::string& host, std::int64_t port);
// Copies standard input to the socket and the socket to standard output until one side ends.
Status shuttle(const Context& ctx, int fd, int in = 0, int out = 1);

}  // namespace quarro::cli
