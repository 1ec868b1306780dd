// The workspace endpoints: the list, one workspace, create, rename, delete, pause and wake, a region's
// capacity and the size catalogue.
#include "workspaces/WorkspaceEndpoints.hpp"

#include "quarro/platform/dispatch/ConcurrentQueue.hpp"

#include "billing/SpendCapRefusals.hpp"
#include "models/TextTrim.hpp"
#include "orchestrator/ClientSupport.hpp"
#include "workspaces/WorkspaceRequests.hpp"

namespace quarro::app::workspace_api {
namespace {

using namespace client_support;

constexpr std::chrono::milliseconds kPauseTimeout{45'000};

// A list of thousands of workspaces takes tens of milliseconds to decode; on threads of their own the window
// goes on drawing meanwhile, and the shell's list and the files controller's, read together at sign-in, do
// not wait for each other. A list of a few hundred decodes in less time than the hand-over takes.
constexpr std::size_t kDecodeAsideFrom = 64 * 1024;

platform::dispatch::ConcurrentQueue& listDecoding() {
  static platform::dispatch::ConcurrentQueue queue("app.quarro.workspaces.decode", 2);
  return queue;
}

}  // namespace

auto workstations(const OrchestratorClient& client) -> Async<Result<WorkstationList>> {
  auto body = co_await client.request(reading("/v1/workstations"), refusals::read());
  if (!body) co_return std::unexpected(std::move(body.error()));
  if (body->size() < kDecodeAsideFrom) co_return decoded<WorkstationList>(*body);
  // Named first: g++ 12 mishandles a temporary that lives across a co_await.
  auto decode = [text = std::move(*body)] { return decoded<WorkstationList>(text); };
  co_return co_await listDecoding().run(std::move(decode));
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
