// The application endpoints of a workspace: applications and their operations, environment versions, and the
// application catalogue.
#include "apps/AppEndpoints.hpp"

#include "models/TextTrim.hpp"
#include "orchestrator/ClientSupport.hpp"
#include "orchestrator/Refusals.hpp"
#include "workspaces/WorkspaceRequests.hpp"

namespace quarro::app::app_api {
namespace {

using namespace client_support;

// Sends the application, environment and catalogue requests through OrchestratorClient, one
// coroutine per endpoint. Each builds a request, awaits it under a set of refusal rules, then
// either decodes the reply into a record or drops the body and keeps only the outcome. Operations
// are started with startAppOperation, then read or cancelled by id. The constant is 45 seconds and
// goes only to promoteEnvironment.
constexpr std::chrono::milliseconds kLong{45'000};

// Exists so that decodedFrom can read the setup reply. The field is required, so a reply without
// it is an error and not a silent false.
struct HiddenAnswer {
  bool hidden = false;
  static auto fields() { return std::tuple{json::required("hidden", &HiddenAnswer::hidden)}; }
};

// Only the applications read treats 501 (no applications support here) as a bare status.
std::set<int> unimplementedOnly() {
  return {501};
}

}  // namespace

auto applications(const OrchestratorClient& client, std::string workspace)
    -> Async<Result<WorkspaceApplications>> {
  co_return decodedFrom<WorkspaceApplications>(
      co_await client.request(workspaceRequest("GET", workspacePath(workspace) + "/applications"),
                              refusals::workspaceScoped(unimplementedOnly())));
}

// The reply body is dropped, so a caller that wants the rows after a probe has to call
// applications.
auto probeApplications(const OrchestratorClient& client, std::string workspace) -> Async<Done> {
  co_return dropped(
      co_await client.request(workspaceRequest("POST", workspacePath(workspace) + "/applications/probe"),
                              refusals::workspaceScoped()));
}

// The caller supplies requestId, so a repeated attempt can carry the same id as the first; an id
// made here would differ on each call.
auto startAppOperation(const OrchestratorClient& client, std::string workspace, std::string verb,
                       std::vector<std::string> apps, std::string requestId) -> Async<Result<AppOperation>> {
  json::Json body = object("verb", verb, "apps", apps, "request_id", requestId);
  co_return decodedFrom<AppOperation>(co_await client.request(
      workspaceRequest("POST", workspacePath(workspace) + "/applications/operations", std::move(body)),
      refusals::workspaceScoped()));
}

// An id holding a slash would name another path if joined as it is, so it goes through segment
// first.
auto appOperation(const OrchestratorClient& client, std::string workspace, std::string id)
    -> Async<Result<AppOperation>> {
  co_return decodedFrom<AppOperation>(co_await client.request(
      workspaceRequest("GET", workspacePath(workspace) + "/applications/operations/" + segment(id)),
      refusals::workspaceScoped()));
}

// Uses the same path as appOperation with DELETE. The reply is dropped, so the operation's record
// after a cancel must be read with appOperation.
auto cancelAppOperation(const OrchestratorClient& client, std::string workspace, std::string id)
    -> Async<Done> {
  co_return dropped(co_await client.request(
      workspaceRequest("DELETE", workspacePath(workspace) + "/applications/operations/" + segment(id)),
      refusals::workspaceScoped()));
}

auto setApplicationsSetupHidden(const OrchestratorClient& client, std::string workspace, bool hidden)
    -> Async<Result<bool>> {
  auto answer = decodedFrom<HiddenAnswer>(co_await client.request(
      workspaceRequest("PUT", workspacePath(workspace) + "/applications/setup", object("hidden", hidden)),
      refusals::workspaceScoped()));
  // The error has to be wrapped again because Result<HiddenAnswer> and Result<bool> are different
  // types.
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return answer->hidden;
}

auto environment(const OrchestratorClient& client, std::string workspace) -> Async<Result<EnvList>> {
  co_return decodedFrom<EnvList>(co_await client.request(
      workspaceRequest("GET", workspacePath(workspace) + "/environment"), refusals::workspaceScoped()));
}

auto promoteEnvironment(const OrchestratorClient& client, std::string workspace, std::string description)
    -> Async<Result<Promotion>> {
  // Stays nullopt when the trimmed description is empty, so the request then carries no body at
  // all. A description of "  x " sends "x".
  std::optional<json::Json> body;
  if (auto trimmed = trimWhitespaceAndNewlines(description); !trimmed.empty())
    body = object("description", trimmed);
  co_return decodedFrom<Promotion>(co_await client.request(
      workspaceRequest("POST", workspacePath(workspace) + "/environment", std::move(body), kLong),
      refusals::workspaceScoped()));
}

auto describeVersion(const OrchestratorClient& client, std::string workspace, std::int64_t version,
                     std::string description) -> Async<Done> {
  // Unlike promoteEnvironment, this sends the key even when the trimmed text is empty, so a blank
  // description reaches the service as "".
  json::Json body = object("description", trimWhitespaceAndNewlines(description));
  co_return dropped(co_await client.request(
      workspaceRequest("PATCH", environmentVersionPath(workspace, version), std::move(body)),
      refusals::workspaceScoped()));
}

// The catalogue path names no workspace, yet the call shares the workspace refusal rules.
auto appCatalog(const OrchestratorClient& client) -> Async<Result<AppCatalog>> {
  co_return decodedFrom<AppCatalog>(
      co_await client.request(workspaceRequest("GET", "/v1/catalog/apps"), refusals::workspaceScoped()));
}

}  // namespace quarro::app::app_api
