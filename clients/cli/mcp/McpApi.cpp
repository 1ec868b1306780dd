// The documentation calls of the MCP tools.
#include "mcp/McpApi.hpp"

#include "api/OrchestratorApi.hpp"

namespace quarro::cli {

namespace {

using nlohmann::json;

ProductDoc productDocFromJson(const json& j) {
  return {jsonString(j, "slug"), jsonString(j, "title"), jsonString(j, "summary"), jsonString(j, "body")};
}

}  // namespace

Result<std::vector<ProductDoc>> fetchDocList(const Context& ctx) {
  json out;
  if (auto r = callWith(ctx, "GET", apiBase(), "/v1/docs", nullptr, &out, ""); !r) return fail(r.error());
  std::vector<ProductDoc> docs;
  // A reply without a docs array gives an empty list, not an error; only a failed call is reported
  // as one.
  if (out.is_object() && out.contains("docs") && out["docs"].is_array()) {
    for (const auto& d : out["docs"]) docs.push_back(productDocFromJson(d));
  }
  return docs;
}

Result<ProductDoc> fetchDoc(const Context& ctx, const std::string& slug) {
  json out;
  // The slug comes from outside, so it goes through pathSegment before it is joined to the path.
  if (auto r = callWith(ctx, "GET", apiBase(), "/v1/docs/" + pathSegment(slug), nullptr, &out, ""); !r) {
    return fail(r.error());
  }
  // The document's fields sit at the top level of this reply, not under a docs member.
  return productDocFromJson(out);
}

}  // namespace quarro::cli
