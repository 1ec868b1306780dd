// Saved environments: a workspace's numbered snapshots that new machines start from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/Records.hpp"
#include "support/Context.hpp"

namespace quarro::cli {

struct EnvVersion {
  std::int64_t version = 0;
  std::string snapshotId;
  std::int64_t sizeGb = 0;
  std::int64_t usedGb = 0;
  std::string description;
  std::string createdAt;
  bool completed = false;
};

struct EnvListResponse {
  std::vector<EnvVersion> versions;
  std::int64_t retention = 0;
  std::int64_t current = 0;
};

struct EnvPromoteResponse {
  std::int64_t version = 0;
  std::string note;
  std::string description;
};

EnvVersion envVersionFromJson(const nlohmann::json& j);
// Reads a bare number or {"version": n}.
Result<std::int64_t> envPromotedVersion(const nlohmann::json& j);

Result<EnvListResponse> listEnvs(const Context& ctx, const Workstation& ws);
Result<EnvPromoteResponse> promoteEnv(const Context& ctx, const std::string& description,
                                      const Workstation& ws);
Result<EnvVersion> describeEnv(const Context& ctx, std::int64_t version, const std::string& description,
                               const Workstation& ws);

Result<std::int64_t> parseEnvVersion(const std::string& text);
std::string envState(const EnvVersion& v, std::int64_t current);

struct EnvPromoteFlags {
  std::string description;
  std::vector<std::string> rest;
};
Result<EnvPromoteFlags> envPromoteFlags(const std::vector<std::string>& args);

}  // namespace quarro::cli
