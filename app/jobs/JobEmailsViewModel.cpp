#include "jobs/JobEmailsViewModel.hpp"

#include "jobs/JobEndpoints.hpp"
#include "orchestrator/RegionRegistry.hpp"

namespace quarro::app {

namespace {

OrchestratorClient client(const JobEmailsViewModel::Services& services,
                          std::shared_ptr<SignedInSession> auth) {
  return services.clients.client(std::move(auth));
}

}  // namespace

JobEmailsViewModel::JobEmailsViewModel() : JobEmailsViewModel(Services{}) {}

JobEmailsViewModel::JobEmailsViewModel(Services services) : services_(std::move(services)) {}

platform::dispatch::Async<void> JobEmailsViewModel::load(std::shared_ptr<SignedInSession> auth) {
  auto c = client(services_, auth);
  auto read = co_await job_api::jobEmailSetting(c);
  setting = read ? *read : JobEmailSetting{JobEmailSetting::long_};
  loadError = read ? std::nullopt : std::optional<std::string>(loadFailure);
  loading = false;
}

platform::dispatch::Async<void> JobEmailsViewModel::choose(JobEmailSetting chosen,
                                                           std::shared_ptr<SignedInSession> auth) {
  // After a failed read the default shown is no saved choice, so choosing it is sent too.
  if (chosen == *setting && !*loadError) co_return;
  const JobEmailSetting previous = *setting;
  setting = chosen;
  error = std::nullopt;
  auto c = client(services_, auth);
  auto saved = co_await job_api::setJobEmailSetting(c, chosen);
  if (!saved) {
    setting = previous;
    error = std::string(saveError);
  } else {
    loadError = std::nullopt;
  }
}

}  // namespace quarro::app
