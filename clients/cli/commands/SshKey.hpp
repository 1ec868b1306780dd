// This computer's SSH key: made by ssh-keygen in the tool's directory and registered with the account.
#pragma once

#include <string>
#include <vector>

#include "support/Context.hpp"

namespace quarro::cli {

struct KeyPair {
  std::string publicKeyLine;
  bool created = false;
};

Result<std::string> privateKeyPath();
bool haveLocalKey();
Result<KeyPair> ensureKeyPair();
Result<std::string> runKeygen(const std::vector<std::string>& args);
std::string keyMaterial(const std::string& line);
Result<bool> registerKey(const Context& ctx, const std::string& line, const std::string& label);
std::string machineLabel();
Status sshSetup(const Context& ctx, const std::string& label);

}  // namespace quarro::cli
