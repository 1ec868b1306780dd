// The stream-session endpoints: pairing through the orchestrator and the claim, heartbeat and release of a
// stream session.
// g++ 12 warns wrongly about the frames of Asio coroutines at -O2.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "streaming/host/SessionEndpoints.hpp"

#include "orchestrator/ClientSupport.hpp"

namespace quarro::app::session_api {
namespace {

using namespace client_support;

struct ClaimAnswer {
  std::optional<StreamProfile> streamProfile;
  static auto fields() { return std::tuple{json::optional("stream_profile", &ClaimAnswer::streamProfile)}; }
};

}  // namespace

auto pair(const OrchestratorClient& client, std::string id, std::string pin, std::string name,
          std::optional<std::string> machine, std::optional<std::string> deviceId) -> Async<Done> {
  json::Json body = object("pin", pin, "name", name);
  if (machine && !machine->empty()) body["machine"] = *machine;
  if (deviceId && !deviceId->empty()) body["device_id"] = *deviceId;
  auto r = co_await client.perform(
      makeRequest("POST", workstationPath(id) + "/pair", contentTypeJson(), std::move(body)));
  if (!r) co_return std::unexpected(std::move(r.error()));
  if (r->status == 401) co_return unauthorized();
  if (success(r->status)) co_return Done{};
  co_return badStatus(r->status);
}

auto claimSession(const OrchestratorClient& client, std::string id, std::string deviceId,
                  std::optional<std::string> machine) -> Async<Result<std::optional<StreamProfile>>> {
  auto body =
      co_await client.sendSession("POST", sessionPath(id, machine), object("device_id", deviceId), true);
  if (!body) co_return std::unexpected(std::move(body.error()));
  auto answer = json::decode<ClaimAnswer>(*body);
  co_return answer ? answer->streamProfile : std::nullopt;
}

auto sessionHeartbeat(const OrchestratorClient& client, std::string id, std::string deviceId,
                      std::optional<std::string> machine) -> Async<Done> {
  auto body = co_await client.sendSession("POST", sessionPath(id, machine) + "/heartbeat",
                                          object("device_id", deviceId), false);
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return Done{};
}

auto releaseSession(const OrchestratorClient& client, std::string id, std::string deviceId,
                    std::optional<std::string> machine) -> Async<Done> {
  auto r = co_await client.perform(
      makeRequest("DELETE", sessionPath(id, machine) + "?device_id=" + queryValue(deviceId)));
  if (!r) co_return std::unexpected(std::move(r.error()));
  if (r->status == 401) co_return unauthorized();
  if (success(r->status)) co_return Done{};
  co_return badStatus(r->status);
}

}  // namespace quarro::app::session_api
