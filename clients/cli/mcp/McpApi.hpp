// The orchestrator calls the MCP tools make that no command of the tool makes in the same form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/JobCalls.hpp"
#include "api/OrgCalls.hpp"
#include "api/OrgInUse.hpp"
#include "api/Records.hpp"
#include "support/Context.hpp"

namespace quarro::cli {

struct ProductDoc {
  std::string slug, title, summary, body;
};

Result<std::vector<ProductDoc>> fetchDocList(const Context& ctx);
Result<ProductDoc> fetchDoc(const Context& ctx, const std::string& slug);

}  // namespace quarro::cli
