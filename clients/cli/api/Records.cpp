// Decoding of the orchestrator's records; members the tool does not name are ignored.
#include "api/Records.hpp"

#include <limits>

namespace quarro::cli {

namespace {

// Reads the orchestrator's JSON into records without reporting errors. This lookup treats a
// non-object, a missing member and a null alike, so the keyed readers built on it have one absent
// case and answer it with a zero value or nullopt. The record readers combine those, passing
// nested objects down, as a machine does with its runtime and SSH details. The returned pointer
// points into j and is valid only while j lives unchanged.
const nlohmann::json* member(const nlohmann::json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return nullptr;
  return &*it;
}

}  // namespace

// The type is tested before get, which throws on a mismatch; a number 5 reads as an empty string.
std::string jsonString(const nlohmann::json& j, const char* key) {
  auto m = member(j, key);
  return m != nullptr && m->is_string() ? m->get<std::string>() : std::string();
}

std::int64_t jsonInt(const nlohmann::json& j, const char* key) {
  auto m = member(j, key);
  if (m == nullptr || !m->is_number()) return 0;
  // A number no 64-bit integer holds is a value of the wrong type, read as absent like any other.
  if (m->is_number_float()) {
    double d = m->get<double>();
    // The bounds lie just inside the 64-bit range of about ±9.22e18, because casting a double
    // beyond that range is undefined. The negated test also turns NaN away.
    if (!(d >= -9.2e18 && d <= 9.2e18)) return 0;
    // The cast drops the fraction: 12.9 becomes 12 and -1.5 becomes -1.
    return static_cast<std::int64_t>(d);
  }
  // The parser stores non-negative integers as unsigned, so an ordinary 5 is tested here too. A
  // value above 9223372036854775807 would otherwise turn negative.
  if (m->is_number_unsigned() &&
      m->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return 0;
  }
  return m->get<std::int64_t>();
}

// Takes the value itself, not an object and a key, and can tell a wrong type from a real zero: 7
// gives 7, while 7.0 gives nullopt.
std::optional<std::int64_t> jsonInteger(const nlohmann::json& v) {
  // Unsigned has to be tested first, since is_number_integer is also true for unsigned values and
  // would skip the range check.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

double jsonDouble(const nlohmann::json& j, const char* key) {
  auto m = member(j, key);
  return m != nullptr && m->is_number() ? m->get<double>() : 0.0;
}

// Only a JSON true counts; 1 and "true" both read as false.
bool jsonBool(const nlohmann::json& j, const char* key) {
  auto m = member(j, key);
  return m != nullptr && m->is_boolean() && m->get<bool>();
}

// Keeps an absent member apart from an empty string, which comes back as a value.
std::optional<std::string> jsonOptString(const nlohmann::json& j, const char* key) {
  auto m = member(j, key);
  if (m == nullptr || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

// Any object gives a value, even an empty one, so having an SSHAccess does not mean that the
// hostname is filled or the port is other than 0.
std::optional<SSHAccess> sshAccessFromJson(const nlohmann::json& j, const char* key) {
  auto m = member(j, key);
  if (m == nullptr || !m->is_object()) return std::nullopt;
  return SSHAccess{jsonString(*m, "hostname"), jsonInt(*m, "port"), jsonString(*m, "user"),
                   jsonString(*m, "host_key")};
}

std::optional<RuntimeStatus> runtimeFromJson(const nlohmann::json& j, const char* key) {
  auto m = member(j, key);
  if (m == nullptr || !m->is_object()) return std::nullopt;
  // The ssh member is looked up inside the runtime object and may be absent while the rest is
  // present.
  return RuntimeStatus{jsonString(*m, "phase"), jsonString(*m, "stage"), jsonString(*m, "node_ip"),
                       sshAccessFromJson(*m, "ssh")};
}

Workstation workstationFromJson(const nlohmann::json& j) {
  Workstation w;
  w.id = jsonString(j, "id");
  w.name = jsonString(j, "name");
  w.sizeId = jsonString(j, "size_id");
  w.status = jsonString(j, "status");
  w.slug = jsonString(j, "slug");
  w.region = jsonString(j, "region");
  w.stopReason = jsonString(j, "stop_reason");
  w.storageGb = jsonInt(j, "storage_gb");
  w.homeUsedGb = jsonInt(j, "home_used_gb");
  w.homeFilesystemGb = jsonInt(j, "home_filesystem_gb");
  w.homeUsageAt = jsonOptString(j, "home_usage_at");
  // org stays unset without an object, and scopeWorkspaces leaves such a workspace out whenever it
  // filters by organization.
  if (auto o = member(j, "org"); o != nullptr && o->is_object()) {
    w.org = WorkspaceOrg{jsonString(*o, "id"), jsonString(*o, "name"), jsonString(*o, "role")};
  }
  return w;
}

WorkstationView workstationViewFromJson(const nlohmann::json& j) {
  WorkstationView v;
  // Without this member the workstation keeps its defaults, so an empty id is the sign that none
  // was read.
  if (auto w = member(j, "workstation")) v.workstation = workstationFromJson(*w);
  v.runtime = runtimeFromJson(j, "runtime");
  return v;
}

MachineView machineViewFromJson(const nlohmann::json& j) {
  MachineView v;
  if (auto m = member(j, "machine")) {
    auto& x = v.machine;
    x.id = jsonString(*m, "id");
    x.name = jsonString(*m, "name");
    x.sizeId = jsonString(*m, "size_id");
    x.status = jsonString(*m, "status");
    x.storageGb = jsonInt(*m, "storage_gb");
    x.homeUsedGb = jsonInt(*m, "home_used_gb");
    x.homeFilesystemGb = jsonInt(*m, "home_filesystem_gb");
    x.homeUsageAt = jsonOptString(*m, "home_usage_at");
    x.envVersion = jsonInt(*m, "env_version");
    x.screenOn = jsonBool(*m, "screen_on");
    x.noCapacityReason = jsonString(*m, "no_capacity_reason");
    x.nextAttemptAt = jsonOptString(*m, "next_attempt_at");
  }
  v.runtime = runtimeFromJson(j, "runtime");
  // This is the reply's own ssh member, separate from the one inside runtime; neither fills in for
  // the other.
  v.ssh = sshAccessFromJson(j, "ssh");
  v.envState = jsonString(j, "env_state");
  v.waitUntil = jsonOptString(j, "wait_until");
  return v;
}

// Cents and dollars are read from separate members, and neither is worked out from the other. The
// order of the values must follow CatalogSize.
CatalogSize catalogSizeFromJson(const nlohmann::json& j) {
  return CatalogSize{jsonString(j, "id"),        jsonString(j, "gpu"),       jsonString(j, "vram_label"),
                     jsonString(j, "ram_label"), jsonInt(j, "hourly_cents"), jsonDouble(j, "hourly_usd"),
                     jsonBool(j, "available")};
}

CatalogResponse catalogFromJson(const nlohmann::json& j) {
  CatalogResponse c;
  if (auto b = member(j, "base")) c.base = catalogSizeFromJson(*b);
  if (auto s = member(j, "sizes"); s != nullptr && s->is_array()) {
    // An element that is not an object still adds a size, with empty texts, zero prices and
    // available false.
    for (const auto& e : *s) c.sizes.push_back(catalogSizeFromJson(e));
  }
  c.minDiskGb = jsonInt(j, "min_disk_gb");
  // Read as doubles so that part of a cent survives; jsonInt would make 7.5 into 7.
  c.storageCentsPerGbMonth = jsonDouble(j, "storage_cents_per_gb_month");
  c.sharedCentsPerGbMonth = jsonDouble(j, "shared_cents_per_gb_month");
  c.workspaceAlwaysOn = jsonBool(j, "workspace_always_on");
  return c;
}

}  // namespace quarro::cli
