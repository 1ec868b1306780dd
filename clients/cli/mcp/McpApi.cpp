// Documentation, people, job and environment calls of the MCP tools.
#include "mcp/McpApi.hpp"

#include <fmt/format.h>

#include "api/OrchestratorApi.hpp"

namespace quarro::cli {

namespace {

using nlohmann::json;

McpEnvVersion envFromJson(const json& j) {
  return {jsonInt(j, "version"), jsonString(j, "description"), jsonBool(j, "completed")};
}

}  // namespace

Result<std::vector<ProductDoc>> fetchDocList(const Context& ctx) {
  json out;
  if (auto r = callWith(ctx, "GET", apiBase(), "/v1/docs", nullptr, &out, ""); !r) return fail(r.error());
  std::vector<ProductDoc> docs;
  if (out.is_object() && out.contains("docs") && out["docs"].is_array()) {
    for (const auto& d : out["docs"]) {
      docs.push_back(
          {jsonString(d, "slug"), jsonString(d, "title"), jsonString(d, "summary"), jsonString(d, "body")});
    }
  }
  return docs;
}

Result<ProductDoc> fetchDoc(const Context& ctx, const std::string& slug) {
  json out;
  if (auto r = callWith(ctx, "GET", apiBase(), "/v1/docs/" + pathSegment(slug), nullptr, &out, ""); !r) {
    return fail(r.error());
  }
  return ProductDoc{jsonString(out, "slug"), jsonString(out, "title"), jsonString(out, "summary"),
                    jsonString(out, "body")};
}

Result<McpEnvVersion> mcpPromoteEnv(const Context& ctx, const std::string& description,
                                    const Workstation& ws) {
  json body = json::object();
  if (!description.empty()) body["description"] = description;
  json out;
  if (auto r = callBody(ctx, "POST", apiBaseFor(ws.region),
                        "/v1/workspaces/" + pathSegment(ws.id) + "/environment", &body, &out);
      !r) {
    return fail(r.error());
  }
  McpEnvVersion v;
  if (out.is_object() && out.contains("version")) {
    const auto& ver = out["version"];
    if (ver.is_number_integer()) {
      v.version = ver.get<std::int64_t>();
    } else if (ver.is_object()) {
      v.version = jsonInt(ver, "version");
    } else {
      return fail("the environment version did not come back as a number");
    }
  }
  v.description = jsonString(out, "description");
  return v;
}

Result<McpEnvVersion> mcpDescribeEnv(const Context& ctx, std::int64_t version, const std::string& description,
                                     const Workstation& ws) {
  json body = {{"description", description}};
  json out;
  std::string path = "/v1/workspaces/" + pathSegment(ws.id) + "/environment/" + std::to_string(version);
  if (auto r = callBody(ctx, "PATCH", apiBaseFor(ws.region), path, &body, &out); !r) return fail(r.error());
  return envFromJson(out);
}

Result<std::vector<McpEnvVersion>> mcpListEnvs(const Context& ctx, const Workstation& ws) {
  json out;
  if (auto r = callBody(ctx, "GET", apiBaseFor(ws.region),
                        "/v1/workspaces/" + pathSegment(ws.id) + "/environment", nullptr, &out);
      !r) {
    return fail(r.error());
  }
  std::vector<McpEnvVersion> list;
  if (out.is_object() && out.contains("versions") && out["versions"].is_array()) {
    for (const auto& v : out["versions"]) list.push_back(envFromJson(v));
  }
  return list;
}

}  // namespace quarro::cli
