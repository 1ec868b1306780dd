// The generated ssh configuration: a Host block per workspace and machine, known hosts, and the Include line.
#pragma once

#include <set>
#include <string>

#include "api/Records.hpp"
#include "support/Context.hpp"

namespace quarro::cli {

std::string alias(const Workstation& ws);
std::string uniqueAlias(std::set<std::string>& taken, const Workstation& ws);
std::string hostBlockAs(const SSHAccess& ssh, const std::string& alias, const Workstation& ws);
std::string machineHostBlock(const std::string& machineName, const SSHAccess& ssh);
int machineBlocks(const Context& ctx, std::string& config, std::string& knownHosts, const Workstation& ws);
std::string proxyCommandPath();
// How a program path is written into a ProxyCommand line so that the shell runs exactly that program.
std::string proxyCommandWord(const std::string& path);
Status ensureInclude();
Status writeSshConfig(const Context& ctx);

// Why a value may not be written into the configuration, or empty when it may.
std::string unsafeHostName(const std::string& host);
std::string unsafeUser(const std::string& user);
std::string unsafeHostAlias(const std::string& name);
std::string unsafeHostKey(const std::string& key);
std::string unsafeWorkspaceId(const std::string& id);

}  // namespace quarro::cli
