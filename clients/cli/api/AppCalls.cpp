// The orchestrator calls on a workspace's applications.
#include "api/AppCalls.hpp"

#include <openssl/rand.h>

#include <random>
#include <span>

#include "quarro/platform/foundation/Hex.hpp"
#include "quarro/platform/net/Http.hpp"

#include "api/OrchestratorApi.hpp"

namespace quarro::cli {

namespace {

// Turns each application request into one HTTP call and its JSON reply into a record. The
// workspace calls share the path built here and go to the base address of the workspace's region,
// while the catalogue has a path of its own. An error from callBody is passed on unchanged, and
// the reply is read only after success. The id is encoded as one path segment, so "a/b" becomes
// "a%2Fb" and cannot alter the path.
std::string appsPath(const Workstation& ws) {
  return "/v1/workspaces/" + platform::net::percentEncodePathSegment(ws.id) + "/applications";
}

}  // namespace

// An empty region selects the default base address, so the catalogue can be read before a
// workspace is chosen.
Result<AppCatalog> fetchAppCatalog(const Context& ctx, const std::string& region) {
  nlohmann::json out;
  std::string base = region.empty() ? apiBase() : apiBaseFor(region);
  if (auto r = callBody(ctx, "GET", base, "/v1/catalog/apps", nullptr, &out); !r) return fail(r.error());
  return appCatalogFromJson(out);
}

Result<ApplicationsView> listApplications(const Context& ctx, const Workstation& ws) {
  nlohmann::json out;
  if (auto r = callBody(ctx, "GET", apiBaseFor(ws.region), appsPath(ws), nullptr, &out); !r) {
    return fail(r.error());
  }
  return applicationsViewFromJson(out);
}

Result<AppOperation> startAppOperation(const Context& ctx, const std::string& verb,
                                       const std::vector<std::string>& ids, const std::string& requestId,
                                       const Workstation& ws) {
  // A list of pairs that start with a string becomes a JSON object, and ids becomes an array
  // inside it.
  nlohmann::json body = {{"verb", verb}, {"apps", ids}, {"request_id", requestId}};
  nlohmann::json out;
  if (auto r = callBody(ctx, "POST", apiBaseFor(ws.region), appsPath(ws) + "/operations", &body, &out); !r) {
    return fail(r.error());
  }
  return appOperationFromJson(out);
}

Result<AppOperation> getAppOperation(const Context& ctx, const std::string& operationId,
                                     const Workstation& ws) {
  nlohmann::json out;
  std::string path = appsPath(ws) + "/operations/" + platform::net::percentEncodePathSegment(operationId);
  if (auto r = callBody(ctx, "GET", apiBaseFor(ws.region), path, nullptr, &out); !r) return fail(r.error());
  return appOperationFromJson(out);
}

// Same path as getAppOperation, but with DELETE. The reply is again the operation's record;
// callers should look at its status, as success here does not by itself mean that active() is
// false.
Result<AppOperation> cancelAppOperation(const Context& ctx, const std::string& operationId,
                                        const Workstation& ws) {
  nlohmann::json out;
  std::string path = appsPath(ws) + "/operations/" + platform::net::percentEncodePathSegment(operationId);
  if (auto r = callBody(ctx, "DELETE", apiBaseFor(ws.region), path, nullptr, &out); !r)
    return fail(r.error());
  return appOperationFromJson(out);
}

// Eight random bytes give 16 hex digits, so an id has 20 characters with its prefix. Make one id
// per intended operation and pass the same one when retrying.
std::string newAppRequestId() {
  unsigned char bytes[8];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    // Never reuse an id: without the random source the service could not tell two operations apart.
    std::random_device rd;
    // Each call gives a wider number, of which the low eight bits are kept.
    for (auto& b : bytes) b = static_cast<unsigned char>(rd());
  }
  return "cli-" + platform::foundation::hexEncode(std::span(bytes));
}

}  // namespace quarro::cli
