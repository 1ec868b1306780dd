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

  platform::ui::Published<JobEmailSetting> setting{*this, JobEmailSetting{JobEmailSetting::long_}};
  platform::ui::Published<bool> loading{*this, true};
  platform::ui::Published<std::optional<std::string>> error{*this};
  // The last read failed: `setting` is only the default then, not what the service has.
  platform::ui::Published<std::optional<std::string>> loadError{*this};

  // Any failure puts the default, "long", in `setting` and says so in `loadError`.
  platform::dispatch::Async<void> load(std::shared_ptr<SignedInSession> auth);
  // Sends the choice unless it is the setting known to be saved.
  platform::dispatch::Async<void> choose(JobEmailSetting chosen, std::shared_ptr<SignedInSession> auth);

 private:
  Services services_;
};

}  // namespace quarro::app
