// The workspace endpoints: the list, one workspace, create, rename, delete, pause and wake, a region's
// capacity and the size catalogue.
// g++ 12 warns wrongly about the frames of Asio coroutines at -O2.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "workspaces/WorkspaceEndpoints.hpp"

#include "models/TextTrim.hpp"
#include "orchestrator/ClientSupport.hpp"

namespace quarro::app::workspace_api {
namespace {

using namespace client_support;

}  // namespace

auto workstations(const OrchestratorClient& client) -> Async<Result<WorkstationList>> {
  auto body = co_await client.get("/v1/workstations");
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return decoded<WorkstationList>(*body);
}

auto workstation(const OrchestratorClient& client, std::string id) -> Async<Result<WorkstationDetail>> {
  auto body = co_await client.get(workstationPath(id));
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return decoded<WorkstationDetail>(*body);
}

auto create(const OrchestratorClient& client, std::optional<std::string> name, std::string streamQuality,
            std::optional<std::string> orgId, std::vector<std::string> access, bool requireCheckout)
    -> Async<Result<Workstation>> {
  json::Json body = object("stream_quality", streamQuality, "require_checkout", requireCheckout);
  if (name) {
    if (auto trimmed = trimBlanks(*name); !trimmed.empty()) body["name"] = trimmed;
  }
  if (orgId && !orgId->empty()) body["org_id"] = *orgId;
  if (!access.empty()) body["access"] = access;
  auto r = co_await client.perform(
      makeRequest("POST", "/v1/workstations", contentTypeThenAccept(), std::move(body)));
  if (!r) co_return std::unexpected(std::move(r.error()));
  if (r->status == 401) co_return unauthorized();
  if (r->status == 402) {
    auto refused = OrchestratorClient::v3Refusal(r->body);
    if (refused && refused->code) {
      if (auto kind = spendCapRefusal(*refused->code))
        co_return fail({OrchestratorError::Capped{*kind, refused->message}});
    }
  }
  if (!success(r->status)) {
    if (auto e = OrchestratorClient::refusal(r->body)) co_return fail(std::move(*e));
    co_return badStatus(r->status);
  }
  co_return decoded<Workstation>(r->body);
}

auto rename(const OrchestratorClient& client, std::string id, std::string name) -> Async<Done> {
  return client.patch(std::move(id), object("name", std::move(name)));
}

auto deleteWorkstation(const OrchestratorClient& client, std::string id) -> Async<Done> {
  return client.send("DELETE", workstationPath(id));
}

auto pause(const OrchestratorClient& client, std::string id) -> Async<Done> {
  return client.control(workstationPath(id) + "/pause", std::chrono::milliseconds{45'000});
}

auto wake(const OrchestratorClient& client, std::string id) -> Async<Done> {
  return client.control(workstationPath(id) + "/wake", std::nullopt);
}

auto capacity(const OrchestratorClient& client) -> Async<Result<RegionCapacity>> {
  auto body = co_await client.get("/v1/capacity");
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return decoded<RegionCapacity>(*body);
}

auto catalog(const OrchestratorClient& client) -> Async<Result<Catalog>> {
  co_return decodedFrom<Catalog>(co_await client.get("/v1/catalog"));
}

}  // namespace quarro::app::workspace_api
