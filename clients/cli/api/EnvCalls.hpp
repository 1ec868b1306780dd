// A workspace's saved environment versions: the records, and the list, save and describe calls the commands
// and the MCP tools share.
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

}  // namespace quarro::cli
