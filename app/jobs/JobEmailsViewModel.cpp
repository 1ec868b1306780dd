/*
 * Loads the account's job e-mail setting and saves a new choice, showing it before the service
 * answers. The setting's load state steers both: a failed read leaves nothing checked, and choose
 * then waits for a successful save before showing anything.
 */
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

std::optional<JobEmailSetting> JobEmailsViewModel::checked() const {
  if (setting->isLoading()) return defaultSetting;
  if (auto* saved = setting->value()) return *saved;
  return std::nullopt;
}

platform::dispatch::Async<void> JobEmailsViewModel::load(std::shared_ptr<SignedInSession> auth) {
  auto c = client(services_, auth);
  auto read = co_await job_api::jobEmailSetting(c);
  setting = read ? State::loaded(*read) : State::failed(loadFailure);
}

platform::dispatch::Async<void> JobEmailsViewModel::choose(JobEmailSetting chosen,
                                                           std::shared_ptr<SignedInSession> auth) {
  // After a failed read nothing is checked, so any choice is sent, and shown once it is saved.
  if (checked() == chosen) co_return;
  // Copied before the change below, so that a refusal can restore it.
  const State previous = *setting;
  if (!previous.isFailed()) setting = State::loaded(chosen);
  error = std::nullopt;
  auto c = client(services_, auth);
  auto saved = co_await job_api::setJobEmailSetting(c, chosen);
  if (!saved) {
    if (!previous.isFailed()) setting = previous;
    error = std::string(saveError);
  } else if (setting->isFailed()) {
    setting = State::loaded(chosen);
  }
}

}  // namespace quarro::app
