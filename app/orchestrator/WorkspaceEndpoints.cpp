// The workspace operations of OrchestratorClient: list, detail, create, rename, delete, pause,
// wake, pairing, stream sessions, the people of a workspace and a region's capacity.
// g++ 12 warns wrongly about the frames of Asio coroutines at -O2.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "orchestrator/WorkspaceEndpoints.hpp"
#include "models/TextTrim.hpp"
#include "orchestrator/ClientSupport.hpp"

namespace quarro::app {
namespace {

using namespace client_support;

struct ClaimAnswer {
  std::optional<StreamProfile> streamProfile;
  static auto fields() { return std::tuple{json::optional("stream_profile", &ClaimAnswer::streamProfile)}; }
};

// The id is encoded as one segment, so a slash in it becomes %2F and cannot lengthen the path.
std::string workstationPath(std::string_view id) {
  return "/v1/workstations/" + segment(id);
}

}  // namespace

// The reads here work in two stages: an error from the request is passed on unchanged, and only a
// body that arrived is decoded, which can fail in its own way.
auto OrchestratorClient::workstations() const -> Async<Result<WorkstationList>> {
  auto body = co_await get("/v1/workstations");
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return decoded<WorkstationList>(*body);
}

auto OrchestratorClient::workstation(std::string id) const -> Async<Result<WorkstationDetail>> {
  auto body = co_await get(workstationPath(id));
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return decoded<WorkstationDetail>(*body);
}

// Goes through perform and judges the status here, because a 402 can mean a spending cap that
// callers must tell apart from other refusals. The order matters: 401 first, then the cap, then
// the remaining failures.
auto OrchestratorClient::create(std::optional<std::string> name, std::string streamQuality,
                                std::optional<std::string> orgId, std::vector<std::string> access,
                                bool requireCheckout) const -> Async<Result<Workstation>> {
  json::Json body = object("stream_quality", streamQuality, "require_checkout", requireCheckout);
  // A name is sent only when something is left after trimming: "  Lab  " goes out as "Lab", while
  // "   " leaves the field out as if no name were given.
  if (name) {
    if (auto trimmed = trimBlanks(*name); !trimmed.empty()) body["name"] = trimmed;
  }
  // An empty organization id counts as none, and an empty access list is left out of the body too.
  if (orgId && !orgId->empty()) body["org_id"] = *orgId;
  if (!access.empty()) body["access"] = access;
  auto r =
      co_await perform(makeRequest("POST", "/v1/workstations", contentTypeThenAccept(), std::move(body)));
  if (!r) co_return std::unexpected(std::move(r.error()));
  if (r->status == 401) co_return unauthorized();
  // Becomes Capped only if the body parses, has a code and spendCapRefusal knows that code. Any
  // other 402 falls through to the general failure handling below.
  if (r->status == 402) {
    auto refused = v3Refusal(r->body);
    if (refused && refused->code) {
      if (auto kind = spendCapRefusal(*refused->code))
        co_return fail({OrchestratorError::Capped{*kind, refused->message}});
    }
  }
  if (!success(r->status)) {
    // A refusal found in the body takes precedence over the bare status, which is reported only
    // when the body yields none.
    if (auto e = refusal(r->body)) co_return fail(std::move(*e));
    co_return badStatus(r->status);
  }
  co_return decoded<Workstation>(r->body);
}

// Passes the name to patch as given; the trimming and the check for an empty name in create do not
// happen here.
auto OrchestratorClient::rename(std::string id, std::string name) const -> Async<Done> {
  return patch(std::move(id), object("name", std::move(name)));
}

auto OrchestratorClient::deleteWorkstation(std::string id) const -> Async<Done> {
  return send("DELETE", workstationPath(id));
}

auto OrchestratorClient::pause(std::string id) const -> Async<Done> {
  // The duration handed to control is 45 seconds; wake passes none.
  return control(workstationPath(id) + "/pause", std::chrono::milliseconds{45'000});
}

auto OrchestratorClient::wake(std::string id) const -> Async<Done> {
  return control(workstationPath(id) + "/wake", std::nullopt);
}

auto OrchestratorClient::pair(std::string id, std::string pin, std::string name,
                              std::optional<std::string> machine, std::optional<std::string> deviceId) const
    -> Async<Done> {
  // The pin and name are always in the body. An empty machine or device id is treated like a
  // missing one and left out.
  json::Json body = object("pin", pin, "name", name);
  if (machine && !machine->empty()) body["machine"] = *machine;
  if (deviceId && !deviceId->empty()) body["device_id"] = *deviceId;
  auto r = co_await perform(
      makeRequest("POST", workstationPath(id) + "/pair", contentTypeJson(), std::move(body)));
  if (!r) co_return std::unexpected(std::move(r.error()));
  if (r->status == 401) co_return unauthorized();
  if (success(r->status)) co_return Done{};
  // The body of a refused pairing is not read, so the caller learns only the status.
  co_return badStatus(r->status);
}

auto OrchestratorClient::claimSession(std::string id, std::string deviceId,
                                      std::optional<std::string> machine) const
    -> Async<Result<std::optional<StreamProfile>>> {
  auto body = co_await sendSession("POST", sessionPath(id, machine), object("device_id", deviceId), true);
  if (!body) co_return std::unexpected(std::move(body.error()));
  // A body that does not decode is no failure, since the request itself succeeded: the caller gets
  // a successful result without a profile, the same as when the answer names none.
  auto answer = json::decode<ClaimAnswer>(*body);
  co_return answer ? answer->streamProfile : std::nullopt;
}

auto OrchestratorClient::sessionHeartbeat(std::string id, std::string deviceId,
                                          std::optional<std::string> machine) const -> Async<Done> {
  // sessionPath has to end without a query, because this call appends a path segment to it and
  // releaseSession appends its own query.
  auto body = co_await sendSession("POST", sessionPath(id, machine) + "/heartbeat",
                                   object("device_id", deviceId), false);
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return Done{};
}

auto OrchestratorClient::releaseSession(std::string id, std::string deviceId,
                                        std::optional<std::string> machine) const -> Async<Done> {
  // The device id travels in the query here, not in a body as for the claim and the heartbeat, and
  // so needs encoding.
  auto r = co_await perform(
      makeRequest("DELETE", sessionPath(id, machine) + "?device_id=" + queryValue(deviceId)));
  if (!r) co_return std::unexpected(std::move(r.error()));
  if (r->status == 401) co_return unauthorized();
  if (success(r->status)) co_return Done{};
  co_return badStatus(r->status);
}

auto OrchestratorClient::workspacePeople(std::string id) const -> Async<Result<WorkspacePeople>> {
  auto body = co_await orgRequest("GET", workstationPath(id) + "/people");
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return decoded<WorkspacePeople>(*body);
}

auto OrchestratorClient::setWorkspacePeople(std::string id, std::vector<std::string> subs) const
    -> Async<Done> {
  // An empty list is passed on as well, unlike the access list in create.
  auto body = co_await orgRequest("PUT", workstationPath(id) + "/people", object("subs", subs));
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return Done{};
}

auto OrchestratorClient::capacity() const -> Async<Result<RegionCapacity>> {
  auto body = co_await get("/v1/capacity");
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return decoded<RegionCapacity>(*body);
}

}  // namespace quarro::app
