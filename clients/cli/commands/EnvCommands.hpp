// Saved environments: a workspace's numbered snapshots that new machines start from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/EnvCalls.hpp"

namespace quarro::cli {

Result<std::int64_t> parseEnvVersion(const std::string& text);
std::string envState(const EnvVersion& v, std::int64_t current);

struct EnvPromoteFlags {
  std::string description;
  std::vector<std::string> rest;
};
Result<EnvPromoteFlags> envPromoteFlags(const std::vector<std::string>& args);

}  // namespace quarro::cli
