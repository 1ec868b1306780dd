// The operations of OrchestratorClient inside one workspace: applications, environment versions,
// machines and jobs, and the application catalogue.
// g++ 12 warns wrongly about the frames of Asio coroutines at -O2.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include <algorithm>

#include "models/TextTrim.hpp"
#include "orchestrator/ClientSupport.hpp"
#include "orchestrator/ScopedEndpoints.hpp"

namespace quarro::app {
namespace {

using namespace client_support;
using std::chrono::milliseconds;

// Given to promoteEnvironment, pauseMachine and deleteMachine in place of the timeout v3Data uses
// when none is passed.
constexpr milliseconds kLong{45'000};

// The list arrives wrapped in an object. An answer without "jobs" decodes to an empty list and not
// to an error.
struct JobsEnvelope {
  std::vector<Job> jobs;
  static auto fields() {
    return std::tuple{json::defaulted("jobs", &JobsEnvelope::jobs, std::vector<Job>{})};
  }
};

// The flag is required, unlike the list above: an answer without "hidden" is a decoding error, so
// the initial false is never mistaken for the server's word.
struct HiddenAnswer {
  bool hidden = false;
  static auto fields() { return std::tuple{json::required("hidden", &HiddenAnswer::hidden)}; }
};

// Only the applications read treats 501 (no applications support here) as a bare status.
// A workspace's machine list that is not found is told apart: the workspace is gone.
std::set<int> notFoundOnly() {
  return {404};
}
std::set<int> unimplementedOnly() {
  return {501};
}

std::string workspacePath(std::string_view workspace) {
  return "/v1/workspaces/" + segment(workspace);
}

// Joins the two ways an operation can fail: a request error passes through untouched, and
// otherwise the decoder's own result is returned. The parameter is by value so that the error can
// be moved out.
template <class T>
std::expected<T, ClientError> decodedFrom(std::expected<std::string, ClientError> body) {
  if (!body) return std::unexpected(std::move(body.error()));
  return decoded<T>(*body);
}

// Takes only success or failure from the answer; the body is not parsed, so its shape cannot turn
// a success into an error.
std::expected<void, ClientError> dropped(const std::expected<std::string, ClientError>& body) {
  if (!body) return std::unexpected(body.error());
  return {};
}

}  // namespace

// The two empty arguments stand for no body and no timeout of its own; they are spelled out only
// to reach the status set in last place. A caller can then tell a 501 by its number and not by
// message text.
auto OrchestratorClient::applications(std::string workspace) const -> Async<Result<WorkspaceApplications>> {
  co_return decodedFrom<WorkspaceApplications>(co_await v3Data(
      "GET", workspacePath(workspace) + "/applications", std::nullopt, std::nullopt, unimplementedOnly()));
}

auto OrchestratorClient::probeApplications(std::string workspace) const -> Async<Done> {
  co_return dropped(co_await v3Data("POST", workspacePath(workspace) + "/applications/probe"));
}

// The verb, the applications and the request id are passed on unchecked. The id is the caller's to
// make, as none is generated here.
auto OrchestratorClient::startAppOperation(std::string workspace, std::string verb,
                                           std::vector<std::string> apps, std::string requestId) const
    -> Async<Result<AppOperation>> {
  json::Json body = object("verb", verb, "apps", apps, "request_id", requestId);
  co_return decodedFrom<AppOperation>(
      co_await v3Data("POST", workspacePath(workspace) + "/applications/operations", std::move(body)));
}

// Reads one operation by id and makes a single request; a caller that wants to follow progress has
// to call it again.
auto OrchestratorClient::appOperation(std::string workspace, std::string id) const
    -> Async<Result<AppOperation>> {
  co_return decodedFrom<AppOperation>(
      co_await v3Data("GET", workspacePath(workspace) + "/applications/operations/" + segment(id)));
}

// Success says only that the request was accepted without a refusal. No operation record comes
// back, so read its state with appOperation.
auto OrchestratorClient::cancelAppOperation(std::string workspace, std::string id) const -> Async<Done> {
  co_return dropped(
      co_await v3Data("DELETE", workspacePath(workspace) + "/applications/operations/" + segment(id)));
}

// Returns the flag from the server's answer and not the argument, so a caller should show the
// returned value.
auto OrchestratorClient::setApplicationsSetupHidden(std::string workspace, bool hidden) const
    -> Async<Result<bool>> {
  auto answer = decodedFrom<HiddenAnswer>(
      co_await v3Data("PUT", workspacePath(workspace) + "/applications/setup", object("hidden", hidden)));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return answer->hidden;
}

auto OrchestratorClient::environment(std::string workspace) const -> Async<Result<EnvList>> {
  co_return decodedFrom<EnvList>(co_await v3Data("GET", workspacePath(workspace) + "/environment"));
}

auto OrchestratorClient::promoteEnvironment(std::string workspace, std::string description) const
    -> Async<Result<Promotion>> {
  std::optional<json::Json> body;
  // A description of nothing but whitespace leaves the request without any body, while " v2 " is
  // sent as "v2".
  if (auto trimmed = trimWhitespaceAndNewlines(description); !trimmed.empty())
    body = object("description", trimmed);
  co_return decodedFrom<Promotion>(
      co_await v3Data("POST", workspacePath(workspace) + "/environment", std::move(body), kLong));
}

// Unlike promoteEnvironment, the description is sent even when trimming leaves it empty, so a
// cleared text still reaches the server.
auto OrchestratorClient::describeVersion(std::string workspace, std::int64_t version,
                                         std::string description) const -> Async<Done> {
  json::Json body = object("description", trimWhitespaceAndNewlines(description));
  co_return dropped(co_await v3Data("PATCH", environmentVersionPath(workspace, version), std::move(body)));
}

// Passing 404 keeps it a number the caller can test for, which is how a workspace that is gone is
// told from other refusals. The single-machine read below passes no such set.
auto OrchestratorClient::machines(std::string workspace) const -> Async<Result<MachineList>> {
  co_return decodedFrom<MachineList>(co_await v3Data("GET", workspacePath(workspace) + "/machines",
                                                     std::nullopt, std::nullopt, notFoundOnly()));
}

auto OrchestratorClient::machine(std::string workspace, std::string name) const
    -> Async<Result<MachineView>> {
  co_return decodedFrom<MachineView>(
      co_await v3Data("GET", workspacePath(workspace) + "/machines/" + segment(name)));
}

auto OrchestratorClient::attachMachine(std::string workspace, std::string name, std::string sizeId,
                                       std::optional<std::int64_t> envVersion) const
    -> Async<Result<MachineView>> {
  json::Json body = object("name", name, "size_id", sizeId);
  // Versions below 1 are treated like none: 0 or an empty value leaves the key out, while 3 adds
  // "env_version": 3. The key is omitted and not sent as null.
  if (envVersion && *envVersion >= 1) body["env_version"] = *envVersion;
  co_return decodedFrom<MachineView>(
      co_await v3Data("POST", workspacePath(workspace) + "/machines", std::move(body)));
}

// The long timeout is the fourth argument, so the empty body before it must stay. The answer is
// the machine as the server describes it after the request.
auto OrchestratorClient::pauseMachine(std::string workspace, std::string machine) const
    -> Async<Result<MachineView>> {
  co_return decodedFrom<MachineView>(co_await v3Data(
      "POST", workspacePath(workspace) + "/machines/" + segment(machine) + "/pause", std::nullopt, kLong));
}

// Shaped like pauseMachine but with no timeout of its own, so v3Data's default applies.
auto OrchestratorClient::resumeMachine(std::string workspace, std::string machine) const
    -> Async<Result<MachineView>> {
  co_return decodedFrom<MachineView>(
      co_await v3Data("POST", workspacePath(workspace) + "/machines/" + segment(machine) + "/resume"));
}

// Uses the long timeout as pausing does, and reports success without a machine record.
auto OrchestratorClient::deleteMachine(std::string workspace, std::string machine) const -> Async<Done> {
  co_return dropped(co_await v3Data("DELETE", workspacePath(workspace) + "/machines/" + segment(machine),
                                    std::nullopt, kLong));
}

auto OrchestratorClient::jobs(std::string workspace) const -> Async<Result<std::vector<Job>>> {
  auto envelope = decodedFrom<JobsEnvelope>(co_await v3Data("GET", workspacePath(workspace) + "/jobs"));
  if (!envelope) co_return std::unexpected(std::move(envelope.error()));
  // Newest first by the time text as sent; jobs without one go last, ties keep their order.
  std::ranges::stable_sort(envelope->jobs, [](const Job& a, const Job& b) {
    // A missing time compares as empty text, which is below any other and so ends up last in this
    // descending order: "10:00", "09:30", none. The comparison is by characters, so it follows
    // time only while the texts share one format. It must stay a strict >, because >= would break
    // the ordering stable_sort requires.
    return a.queuedAt.value_or("") > b.queuedAt.value_or("");
  });
  // The list is a member of the envelope, so without the move it would be copied.
  co_return std::move(envelope->jobs);
}

// The command goes as a single text in the JSON body; it is neither split nor trimmed here.
auto OrchestratorClient::submitJob(std::string workspace, std::string machine, std::string command) const
    -> Async<Result<Job>> {
  co_return decodedFrom<Job>(
      co_await v3Data("POST", workspacePath(workspace) + "/machines/" + segment(machine) + "/jobs",
                      object("command", command)));
}

// Jobs are addressed directly under the workspace, so the machine is not needed to cancel one.
// Unlike cancelAppOperation this is a POST and gives back the job's record.
auto OrchestratorClient::cancelJob(std::string workspace, std::string job) const -> Async<Result<Job>> {
  co_return decodedFrom<Job>(
      co_await v3Data("POST", workspacePath(workspace) + "/jobs/" + segment(job) + "/cancel"));
}

// Belongs to no workspace, so the path is fixed, yet it goes through v3Data like the workspace
// operations and has its refusals read the same way.
auto OrchestratorClient::appCatalog() const -> Async<Result<AppCatalog>> {
  co_return decodedFrom<AppCatalog>(co_await v3Data("GET", "/v1/catalog/apps"));
}

// Uses get and not v3Data, so do not assume its refusals are read like those of its neighbours;
// the decoding step is the same.
auto OrchestratorClient::catalog() const -> Async<Result<Catalog>> {
  co_return decodedFrom<Catalog>(co_await get("/v1/catalog"));
}

}  // namespace quarro::app
