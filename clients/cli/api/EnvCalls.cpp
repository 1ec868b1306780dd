// The environment calls: list, save (promote) and describe a workspace's versions.
#include "api/EnvCalls.hpp"

#include "quarro/platform/net/Http.hpp"

#include "api/OrchestratorApi.hpp"

namespace quarro::cli {

namespace {

// Reads and changes a workspace's saved environment versions over HTTP. The list, save and
// describe calls share one path, built from the workspace id, and the host that the workspace's
// region selects. A failed call returns its error before anything is decoded; otherwise the JSON
// reply is turned into plain records.
std::string envPath(const Workstation& ws) {
  return "/v1/workspaces/" + platform::net::percentEncodePathSegment(ws.id) + "/environment";
}

}  // namespace

// The values fill the record by position, so their order must follow the fields of EnvVersion;
// swapping two of the integers would still compile.
EnvVersion envVersionFromJson(const nlohmann::json& j) {
  return {jsonInt(j, "version"),   jsonString(j, "snapshot_id"), jsonInt(j, "size_gb"),
          jsonInt(j, "used_gb"),   jsonString(j, "description"), jsonString(j, "created_at"),
          jsonBool(j, "completed")};
}

Result<std::int64_t> envPromotedVersion(const nlohmann::json& j) {
  if (auto v = jsonInteger(j)) return *v;
  // The key is tested first because operator[] on a const json value must not be given a missing
  // key.
  if (j.is_object() && j.contains("version")) {
    if (auto v = jsonInteger(j["version"])) return *v;
  }
  return fail("decoding the environment version: expected a number or an object with \"version\"");
}

Result<EnvListResponse> listEnvs(const Context& ctx, const Workstation& ws) {
  nlohmann::json out;
  if (auto r = callBody(ctx, "GET", apiBaseFor(ws.region), envPath(ws), nullptr, &out); !r)
    return fail(r.error());
  EnvListResponse list;
  if (out.is_object() && out.contains("versions") && out["versions"].is_array()) {
    for (const auto& v : out["versions"]) list.versions.push_back(envVersionFromJson(v));
  }
  list.retention = jsonInt(out, "retention");
  list.current = jsonInt(out, "current");
  return list;
}

Result<EnvPromoteResponse> promoteEnv(const Context& ctx, const std::string& description,
                                      const Workstation& ws) {
  nlohmann::json body = nlohmann::json::object();
  // An empty description is left out of the body, whereas describeEnv sends it as given.
  if (!description.empty()) body["description"] = description;
  nlohmann::json out;
  if (auto r = callBody(ctx, "POST", apiBaseFor(ws.region), envPath(ws), &body, &out); !r)
    return fail(r.error());
  EnvPromoteResponse reply;
  // Hands over the value under "version", so {"version": 7} arrives as the bare 7. A reply without
  // the key passes null in its place.
  auto version =
      envPromotedVersion(out.is_object() && out.contains("version") ? out["version"] : nlohmann::json());
  if (!version) return std::unexpected(version.error());
  reply.version = *version;
  reply.note = jsonString(out, "note");
  reply.description = jsonString(out, "description");
  return reply;
}

Result<EnvVersion> describeEnv(const Context& ctx, std::int64_t version, const std::string& description,
                               const Workstation& ws) {
  nlohmann::json body = {{"description", description}};
  nlohmann::json out;
  if (auto r = callBody(ctx, "PATCH", apiBaseFor(ws.region), envPath(ws) + "/" + std::to_string(version),
                        &body, &out);
      !r) {
    return fail(r.error());
  }
  return envVersionFromJson(out);
}

}  // namespace quarro::cli
