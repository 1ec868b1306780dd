// The account's job-end e-mail setting for the Settings page: read once per load, changed at once on the page
// and put back when the service refuses the change. Main thread only; the model must outlive its operations.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <quarro/platform/dispatch/Async.hpp>
#include <quarro/platform/ui/ObservableObject.hpp>
#include <quarro/platform/ui/Published.hpp>

#include "orchestrator/UrlSession.hpp"
#include "orgs/SignedInSession.hpp"
#include "settings/JobEmailSetting.hpp"

namespace quarro::app {

class JobEmailsViewModel : public platform::ui::ObservableObject {
 public:
  struct Services {
    UrlSession session;   // the shared session when empty
    std::string baseUrl;  // the default region's when empty
  };

  static constexpr const char* saveError = "Couldn't save that. Try again.";

  JobEmailsViewModel();
  explicit JobEmailsViewModel(Services services);

  platform::ui::Published<JobEmailSetting> setting{*this, JobEmailSetting{JobEmailSetting::long_}};
  platform::ui::Published<std::optional<std::string>> error{*this};

  // Any failure shows the default, "long", and says nothing.
  platform::dispatch::Async<void> load(std::shared_ptr<SignedInSession> auth);
  platform::dispatch::Async<void> choose(JobEmailSetting chosen, std::shared_ptr<SignedInSession> auth);

 private:
  Services services_;
};

}  // namespace quarro::app
