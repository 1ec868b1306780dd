// The generated ssh configuration: a Host block per workspace and machine, known hosts, and the Include line.
#pragma once

#include <set>
#include <string>

#include "api/MachineCalls.hpp"
#include "api/Records.hpp"
#include "support/Context.hpp"

namespace quarro::cli {

std::string alias(const Workstation& ws);
// The alias this run gives the workspace, entered into `taken`; empty when every candidate is taken.
std::string uniqueAlias(std::set<std::string>& taken, const Workstation& ws);
std::string hostBlockAs(const SSHAccess& ssh, const std::string& alias, const Workstation& ws);
std::string machineHostBlock(const std::string& machineName, const SSHAccess& ssh);
std::string proxyCommandPath();
// How a program path is written into a ProxyCommand line so that the shell runs exactly that program.
std::string proxyCommandWord(const std::string& path);
// What ssh is given to reach a machine: its host name, which no other entry of the generated
// configuration answers to; its name when the service gives no host name.
std::string machineSshHost(const MachineView& m);
// The workspace's own host name from its runtime; its slug and the workspace domain when that is absent.
std::string workspaceSshHost(const Context& ctx, const Workstation& ws);
// The generated configuration's path once it names the host, rewriting it when it does not yet;
// `label` names the target in the errors.
Result<std::string> sshConfigFor(const Context& ctx, const std::string& host, const std::string& label);
Status ensureInclude();
Status writeSshConfig(const Context& ctx);

// Why a value may not be written into the configuration, or empty when it may.
std::string unsafeHostName(const std::string& host);
std::string unsafeUser(const std::string& user);
std::string unsafeHostAlias(const std::string& name);
std::string unsafeHostKey(const std::string& key);
std::string unsafeWorkspaceId(const std::string& id);

}  // namespace quarro::cli
