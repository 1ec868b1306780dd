// The job endpoints: the jobs of a workspace, submitting and cancelling one, and the job e-mail setting.
#include "jobs/JobEndpoints.hpp"

#include <algorithm>

#include "orchestrator/ClientSupport.hpp"
#include "orchestrator/Refusals.hpp"
#include "workspaces/WorkspaceRequests.hpp"

namespace quarro::app::job_api {
namespace {

using namespace client_support;

// Builds the job requests, sends them through the client and decodes the answers into jobs or the
// e-mail setting. Calls under a workspace share one set of refusals, while the account setting
// uses its own for reading and writing. Failures come back as the error half of the result. The
// envelopes here exist for decoding alone; a reply without "jobs" counts as an empty list.
struct JobsEnvelope {
  std::vector<Job> jobs;
  static auto fields() {
    return std::tuple{json::defaulted("jobs", &JobsEnvelope::jobs, std::vector<Job>{})};
  }
};

struct SettingBody {
  std::string setting;
  static auto fields() { return std::tuple{json::required("setting", &SettingBody::setting)}; }
};

}  // namespace

auto jobs(const OrchestratorClient& client, std::string workspace) -> Async<Result<std::vector<Job>>> {
  auto envelope = decodedFrom<JobsEnvelope>(co_await client.request(
      workspaceRequest("GET", workspacePath(workspace) + "/jobs"), refusals::workspaceScoped()));
  if (!envelope) co_return std::unexpected(std::move(envelope.error()));
  // Newest first by the time text as sent; jobs without one go last, ties keep their order.
  std::ranges::stable_sort(envelope->jobs, [](const Job& a, const Job& b) {
    // A missing time becomes the empty text, which sorts below every other, so those jobs end up
    // last. The comparison must stay strict: with >= two equal times would each come before the
    // other, which the sort doesn't allow.
    return a.queuedAt.value_or("") > b.queuedAt.value_or("");
  });
  co_return std::move(envelope->jobs);
}

// The machine id goes through segment before it joins the path; the command travels in the body.
auto submitJob(const OrchestratorClient& client, std::string workspace, std::string machine,
               std::string command) -> Async<Result<Job>> {
  co_return decodedFrom<Job>(co_await client.request(
      workspaceRequest("POST", workspacePath(workspace) + "/machines/" + segment(machine) + "/jobs",
                       object("command", command)),
      refusals::workspaceScoped()));
}

auto cancelJob(const OrchestratorClient& client, std::string workspace, std::string job)
    -> Async<Result<Job>> {
  co_return decodedFrom<Job>(co_await client.request(
      workspaceRequest("POST", workspacePath(workspace) + "/jobs/" + segment(job) + "/cancel"),
      refusals::workspaceScoped()));
}

auto jobEmailSetting(const OrchestratorClient& client) -> Async<Result<JobEmailSetting>> {
  auto body = co_await client.request(reading("/v1/account/job-emails"), refusals::read());
  if (!body) co_return std::unexpected(std::move(body.error()));
  auto answer = decoded<SettingBody>(*body);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  // A text this app doesn't know counts as the "long" setting, whereas JobEmailSetting::fromJson
  // refuses it. A reply without "setting" has already failed in the decoding above.
  co_return JobEmailSetting::fromRaw(answer->setting).value_or(JobEmailSetting{JobEmailSetting::long_});
}

auto setJobEmailSetting(const OrchestratorClient& client, JobEmailSetting setting) -> Async<Done> {
  co_return dropped(
      co_await client.request(makeRequest("PUT", "/v1/account/job-emails", contentTypeThenAccept(),
                                          object("setting", std::string(setting.rawValue()))),
                              refusals::none()));
}

}  // namespace quarro::app::job_api
