// The orchestrator's records that the tool reads: workspaces, runtimes, machines, the catalogue, keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quarro::cli {

struct WorkspaceOrg {
  std::string id;
  std::string name;
  std::string role;
};

struct SSHAccess {
  std::string hostname;
  std::int64_t port = 0;
  std::string user;
  std::string hostKey;
};

struct RuntimeStatus {
  std::string phase;
  std::string stage;
  std::string nodeIp;
  std::optional<SSHAccess> ssh;
};

struct Workstation {
  std::string id;
  std::string name;
  std::string sizeId;
  std::string status;
  std::string slug;
  std::string region;
  std::string stopReason;
  std::int64_t storageGb = 0;
  std::int64_t homeUsedGb = 0;
  std::int64_t homeFilesystemGb = 0;
  std::optional<std::string> homeUsageAt;
  std::optional<WorkspaceOrg> org;
};

struct WorkstationView {
  Workstation workstation;
  std::optional<RuntimeStatus> runtime;
};

struct AccountSSHKey {
  std::string id;
  std::string label;
  std::string publicKey;
};

struct Machine {
  std::string id;
  std::string name;
  std::string sizeId;
  std::string status;
  std::int64_t storageGb = 0;
  std::int64_t homeUsedGb = 0;
  std::int64_t homeFilesystemGb = 0;
  std::optional<std::string> homeUsageAt;
  std::int64_t envVersion = 0;
  bool screenOn = false;
  std::string noCapacityReason;
  std::optional<std::string> nextAttemptAt;
};

struct MachineView {
  Machine machine;
  std::optional<RuntimeStatus> runtime;
  std::optional<SSHAccess> ssh;
  std::string envState;
  std::optional<std::string> waitUntil;
};

struct CatalogSize {
  std::string id;
  std::string gpu;
  std::string vramLabel;
  std::string ramLabel;
  std::int64_t hourlyCents = 0;
  double hourlyUsd = 0;
  bool available = false;
};

struct CatalogResponse {
  CatalogSize base;
  std::vector<CatalogSize> sizes;
  std::int64_t minDiskGb = 0;
  double storageCentsPerGbMonth = 0;
  double sharedCentsPerGbMonth = 0;
  bool workspaceAlwaysOn = false;
};

// Lenient member readers: a missing, null or mistyped member reads as the zero value.
std::string jsonString(const nlohmann::json& j, const char* key);
std::int64_t jsonInt(const nlohmann::json& j, const char* key);
// A JSON integer that a 64-bit signed integer holds; nullopt for any other value (a fraction, a larger
// number, another type), which the strict readers count as a wrong type.
std::optional<std::int64_t> jsonInteger(const nlohmann::json& v);
double jsonDouble(const nlohmann::json& j, const char* key);
bool jsonBool(const nlohmann::json& j, const char* key);
std::optional<std::string> jsonOptString(const nlohmann::json& j, const char* key);

Workstation workstationFromJson(const nlohmann::json& j);
WorkstationView workstationViewFromJson(const nlohmann::json& j);
std::optional<SSHAccess> sshAccessFromJson(const nlohmann::json& j, const char* key);
std::optional<RuntimeStatus> runtimeFromJson(const nlohmann::json& j, const char* key);
MachineView machineViewFromJson(const nlohmann::json& j);
CatalogSize catalogSizeFromJson(const nlohmann::json& j);
CatalogResponse catalogFromJson(const nlohmann::json& j);

}  // namespace quarro::cli
