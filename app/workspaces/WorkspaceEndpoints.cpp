// The workspace endpoints: the list, one workspace, create, rename, delete, pause and wake, a region's
// capacity and the size catalogue.
#include "workspaces/WorkspaceEndpoints.hpp"

#include "billing/SpendCapRefusals.hpp"
#include "models/TextTrim.hpp"
#include "orchestrator/ClientSupport.hpp"
#include "workspaces/WorkspaceRequests.hpp"

namespace quarro::app::workspace_api {
namespace {

using namespace client_support;

constexpr std::chrono::milliseconds kPauseTimeout{45'000};

}  // namespace

auto workstations(const OrchestratorClient& client) -> Async<Result<WorkstationList>> {
  auto body = co_await client.request(reading("/v1/workstations"), refusals::read());
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return decoded<WorkstationList>(*body);
}

auto workstation(const OrchestratorClient& client, std::string id) -> Async<Result<WorkstationDetail>> {
  auto body = co_await client.request(reading(workstationPath(id)), refusals::read());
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
  co_return decodedFrom<Workstation>(co_await client.request(
      makeRequest("POST", "/v1/workstations", contentTypeThenAccept(), std::move(body)),
      refusals::spendCapOrMessage()));
}

auto rename(const OrchestratorClient& client, std::string id, std::string name) -> Async<Done> {
  co_return dropped(co_await client.request(
      makeRequest("PATCH", workstationPath(id), contentTypeJson(), object("name", std::move(name))),
      refusals::messages()));
}

auto deleteWorkstation(const OrchestratorClient& client, std::string id) -> Async<Done> {
  co_return dropped(
      co_await client.request(makeRequest("DELETE", workstationPath(id)), refusals::spendCapOrStatus()));
}

auto pause(const OrchestratorClient& client, std::string id) -> Async<Done> {
  co_return dropped(co_await client.request(
      makeRequest("POST", workstationPath(id) + "/pause", acceptJson(), std::nullopt, kPauseTimeout),
      refusals::spendCapOrMessage()));
}

auto wake(const OrchestratorClient& client, std::string id) -> Async<Done> {
  co_return dropped(co_await client.request(makeRequest("POST", workstationPath(id) + "/wake", acceptJson()),
                                            refusals::spendCapOrMessage()));
}

auto capacity(const OrchestratorClient& client) -> Async<Result<RegionCapacity>> {
  auto body = co_await client.request(reading("/v1/capacity"), refusals::read());
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return decoded<RegionCapacity>(*body);
}

auto catalog(const OrchestratorClient& client) -> Async<Result<Catalog>> {
  co_return decodedFrom<Catalog>(co_await client.request(reading("/v1/catalog"), refusals::read()));
}

}  // namespace quarro::app::workspace_api
