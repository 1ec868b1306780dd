// The referrals page's model: loads the overview from the default region and copies the link. Main thread
// only; the page owns one for as long as it exists.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/dispatch/Clock.hpp"
#include "quarro/platform/dispatch/Lifetime.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/ui/Clipboard.hpp"
#include "quarro/platform/ui/ObservableObject.hpp"
#include "quarro/platform/ui/Published.hpp"

#include "models/LoadState.hpp"
#include "models/ServiceRef.hpp"
#include "orchestrator/OrchestratorClients.hpp"
#include "referrals/ReferralsOverview.hpp"

namespace quarro::app {

class ReferralsViewModel : public platform::ui::ObservableObject {
 public:
  // How a load failed: each is shown with its own note.
  struct Failed {
    std::string sentence;
    bool operator==(const Failed&) const = default;
  };
  struct SessionExpired {
    std::string sentence;
    bool operator==(const SessionExpired&) const = default;
  };
  struct NotConfigured {
    bool operator==(const NotConfigured&) const = default;
  };
  using Failure = std::variant<Failed, SessionExpired, NotConfigured>;
  using State = LoadState<ReferralsOverview, Failure>;

  struct Services {
    // The copy confirmation's reset runs on `main` and waits on `clock`.
    ServiceRef<platform::dispatch::MainExecutor> main = platform::dispatch::MainExecutor::shared();
    ServiceRef<platform::dispatch::Clock> clock = platform::dispatch::Clock::system();
    OrchestratorClients clients;
  };

  explicit ReferralsViewModel(Services services);
  ~ReferralsViewModel() override;

  platform::ui::Published<State> state{*this, State::loading()};
  platform::ui::Published<bool> copied{*this, false};

  // Reloading a loaded page keeps the old overview on screen until the answer.
  platform::dispatch::Async<void> load(std::shared_ptr<SignedInSession> auth);
  // Writes the link, unchanged, to the clipboard and shows "copied" for two seconds.
  void copyLink(const std::string& link, platform::ui::Clipboard& clipboard);
  // Spawn this model's coroutines with it: a task does not run on once the model is gone.
  const platform::dispatch::Lifetime& lifetime() const { return life_; }

 private:
  Services services_;
  // The two-second resets and the loads outlive no model: they are spawned with it.
  platform::dispatch::Lifetime life_;
};

}  // namespace quarro::app
