// The stream-session endpoints: pairing through the orchestrator and the claim, heartbeat and release of a
// stream session.
#include "streaming/host/SessionEndpoints.hpp"

#include "orchestrator/ClientSupport.hpp"
#include "orchestrator/Refusals.hpp"
#include "streaming/host/SessionHeld.hpp"

namespace quarro::app::session_api {
namespace {

using namespace client_support;

// The profile is optional in the answer, so a claim can succeed without one.
struct ClaimAnswer {
  std::optional<StreamProfile> streamProfile;
  static auto fields() { return std::tuple{json::optional("stream_profile", &ClaimAnswer::streamProfile)}; }
};

std::string workstationPath(std::string_view id) {
  return "/v1/workstations/" + segment(id);
}

// A claim another device holds is its own refusal, with the holder.
OrchestratorClient::Refusals claimRefusals() {
  // SessionHeld matches any 409, even one whose body cannot be read; its session is then empty.
  return {refusals::record<SessionHeld>()};
}

}  // namespace

// With plain ids, "w1" and machine "m2" give "/v1/workspaces/w1/machines/m2/session", while "w1"
// alone gives "/v1/workstations/w1/session". An empty machine counts as none. Claim, heartbeat and
// release all build on this path, so they must be given the same id and machine to reach the same
// session.
std::string sessionPath(std::string_view workspaceId, std::optional<std::string_view> machine) {
  if (machine && !machine->empty())
    return "/v1/workspaces/" + segment(workspaceId) + "/machines/" + segment(*machine) + "/session";
  return workstationPath(workspaceId) + "/session";
}

// The strings are held by value across the suspension, but `client` is a reference and must
// outlive the call. An absent or empty machine or device id leaves its key out of the body
// altogether.
auto pair(const OrchestratorClient& client, std::string id, std::string pin, std::string name,
          std::optional<std::string> machine, std::optional<std::string> deviceId) -> Async<Done> {
  json::Json body = object("pin", pin, "name", name);
  if (machine && !machine->empty()) body["machine"] = *machine;
  if (deviceId && !deviceId->empty()) body["device_id"] = *deviceId;
  co_return dropped(co_await client.request(
      makeRequest("POST", workstationPath(id) + "/pair", contentTypeJson(), std::move(body)),
      refusals::none()));
}

auto claimSession(const OrchestratorClient& client, std::string id, std::string deviceId,
                  std::optional<std::string> machine) -> Async<Result<std::optional<StreamProfile>>> {
  auto body = co_await client.request(
      makeRequest("POST", sessionPath(id, machine), contentTypeThenAccept(), object("device_id", deviceId)),
      claimRefusals());
  if (!body) co_return std::unexpected(std::move(body.error()));
  // The request has already succeeded at this point, so an answer that cannot be decoded is
  // reported as a claim without a profile, not as a failure.
  auto answer = json::decode<ClaimAnswer>(*body);
  co_return answer ? answer->streamProfile : std::nullopt;
}

auto sessionHeartbeat(const OrchestratorClient& client, std::string id, std::string deviceId,
                      std::optional<std::string> machine) -> Async<Done> {
  auto body = co_await client.request(makeRequest("POST", sessionPath(id, machine) + "/heartbeat",
                                                  contentTypeThenAccept(), object("device_id", deviceId)),
                                      refusals::none());
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return Done{};
}

auto releaseSession(const OrchestratorClient& client, std::string id, std::string deviceId,
                    std::optional<std::string> machine) -> Async<Done> {
  // The device id travels in the query here, as this request is made without a body, unlike the
  // claim and the heartbeat.
  co_return dropped(co_await client.request(
      makeRequest("DELETE", sessionPath(id, machine) + "?device_id=" + queryValue(deviceId)),
      refusals::none()));
}

}  // namespace quarro::app::session_api
