// The account's job-end e-mail setting for the Settings page: read once per load, changed at once on the page
// and put back when the service refuses the change. Main thread only; the model must outlive its operations.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/ui/ObservableObject.hpp"
#include "quarro/platform/ui/Published.hpp"

#include "jobs/JobEmailSetting.hpp"
#include "models/LoadState.hpp"
#include "orchestrator/OrchestratorClients.hpp"
#include "orchestrator/RegionRegistry.hpp"
#include "orchestrator/SignedInSession.hpp"
#include "orchestrator/UrlSession.hpp"

namespace quarro::app {

class JobEmailsViewModel : public platform::ui::ObservableObject {
 public:
  struct Services {
    OrchestratorClients clients;  // the default region's
  };

  static constexpr const char* saveError = "Couldn't save that. Try again.";
  static constexpr const char* loadFailure = "Couldn't load your job email setting.";

  JobEmailsViewModel();
  explicit JobEmailsViewModel(Services services);

  using State = LoadState<JobEmailSetting>;
  static constexpr JobEmailSetting defaultSetting{JobEmailSetting::long_};

  // A failed read is told apart from a saved default: then the saved setting is not known.
  platform::ui::Published<State> setting{*this, State::loading()};
  platform::ui::Published<std::optional<std::string>> error{*this};

  // The setting the page checks: the saved one, the default while it is read, none when the read failed.
  std::optional<JobEmailSetting> checked() const;

  platform::dispatch::Async<void> load(std::shared_ptr<SignedInSession> auth);
  // Shows the choice at once (unless the saved setting is not known) and sends it unless it is the one
  // checked; a refusal puts back what was shown.
  platform::dispatch::Async<void> choose(JobEmailSetting chosen, std::shared_ptr<SignedInSession> auth);

 private:
  Services services_;
};

}  // namespace quarro::app
