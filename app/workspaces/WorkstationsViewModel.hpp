// The user's workspaces for one window: the list as cards, made with the parts of its other concerns. Main
// thread only; the asynchronous members are awaited by tasks spawned with the model's lifetime().
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include "quarro/platform/defaults/DefaultsStore.hpp"
#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/dispatch/Clock.hpp"
#include "quarro/platform/dispatch/Lifetime.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/Task.hpp"
#include "quarro/platform/ui/DesktopOpener.hpp"
#include "quarro/platform/ui/ObservableObject.hpp"
#include "quarro/platform/ui/Published.hpp"

#include "billing/WebBilling.hpp"
#include "models/Catalog.hpp"
#include "models/LoadState.hpp"
#include "models/PairingTarget.hpp"
#include "models/ServiceRef.hpp"
#include "models/SpendCap.hpp"
#include "orchestrator/OrchestratorClient.hpp"
#include "orchestrator/OrchestratorClients.hpp"
#include "orchestrator/RegionRegistry.hpp"
#include "orchestrator/SignedInSession.hpp"
#include "orchestrator/UrlSession.hpp"
#include "workspaces/WorkspaceActions.hpp"
#include "workspaces/WorkspaceCreate.hpp"
#include "workspaces/WorkspaceSpendCap.hpp"
#include "workspaces/WorkspaceWatches.hpp"
#include "workspaces/WorkspaceWebLinks.hpp"
#include "workspaces/WorkstationCardData.hpp"
#include "workspaces/WorkstationsSnapshot.hpp"

namespace quarro::app {

// The watches, the actions, the spend cap and the create are parts of their own (`WorkspaceWatches`,
// `WorkspaceActions`, `WorkspaceSpendCap`, `WorkspaceCreate`): its bases, since each publishes through this
// one model and the pages and tests name their fields on it (`model->busyAction`, `model->capPrompt`,
// `model->listWatch`). The web links, which
// it only calls, are a member, and the stream target a function of its own (`workspaceStreamTarget`).
class WorkstationsViewModel : public platform::ui::ObservableObject,
                              public WorkspaceWatches,
                              public WorkspaceActions,
                              public WorkspaceSpendCap,
                              public WorkspaceCreate {
 public:
  template <class T>
  using Async = platform::dispatch::Async<T>;
  using Cards = std::vector<WorkstationCardData>;

  // How the list failed to load: the sign-in ran out, or any other refusal.
  struct Error {
    std::string text;
    bool operator==(const Error&) const = default;
  };
  struct SessionExpired {
    std::string text;
    bool operator==(const SessionExpired&) const = default;
  };
  using Failure = std::variant<Error, SessionExpired>;
  // The list: its cards once loaded (none for an account without workspaces), or how it failed.
  using ViewState = LoadState<Cards, Failure>;
  // The loaded cards when there is at least one; null while loading, failed or empty.
  static const Cards* cardsOf(const ViewState& state);

  // Where requests and watches go and how time passes.
  struct Services {
    ServiceRef<platform::dispatch::Clock> clock = platform::dispatch::Clock::system();
    OrchestratorClients clients;
    ServiceRef<platform::dispatch::MainExecutor> main = platform::dispatch::MainExecutor::shared();
    ServiceRef<platform::defaults::DefaultsStore> defaults = platform::defaults::DefaultsStore::standard();
    // The region that answers fastest within 1.5 s, asked through the model's session.
    std::function<Async<std::string>(UrlSession session)> bestRegion = [](UrlSession session) {
      return RegionRegistry::bestRegion(1.5, std::move(session));
    };
    // Opens a page in the user's browser.
    std::function<void(const std::string& url)> openUrl = [](const std::string& url) {
      platform::ui::systemDesktopOpener()->openURL(url);
    };
    // The service's web site (scheme and host).
    std::string webBaseUrl = WebBilling::siteRoot();
  };

  static constexpr const char* sessionExpiredText = "Session expired \u2014 please sign in again.";
  static constexpr const char* loadFailedText = "Couldn't load workspaces.";

  WorkstationsViewModel();
  explicit WorkstationsViewModel(Services services);
  ~WorkstationsViewModel() override;

  // What tasks awaiting the model's asynchronous members are spawned with.
  const platform::dispatch::Lifetime& lifetime() const { return life_; }

  platform::ui::Published<ViewState> state{*this, ViewState::loading()};
  platform::ui::Published<std::optional<Catalog>> catalog{*this};
  platform::ui::Published<std::optional<bool>> invoiceSplit{*this};

  std::shared_ptr<SignedInSession> auth;

  // Loads the list, the catalogue and each workspace's details, and restarts the watches. Never fails.
  Async<void> load(std::shared_ptr<SignedInSession> session);
  // The first part of load: the list, the catalogue and the regions' capacity, and the watches; the cards
  // it put on screen, for refreshDetails (none when no list came).
  Async<std::optional<Cards>> loadList(std::shared_ptr<SignedInSession> session);
  // The second part: each card's detail (its SSH host, its shared folder's size), a few at a time.
  Async<void> refreshDetails(std::shared_ptr<SignedInSession> session, Cards cards);
  static constexpr std::size_t parallelDetailReads = 4;
  // The region of the first card with that id; none when there is none or no list is loaded.
  std::optional<std::string> region(const std::string& id) const;
  const OrchestratorClients& clients() const { return services_.clients; }

  // Where to stream a workspace from; the defaults with an empty address when its details are missing.
  Async<PairingTarget> makeTarget(std::string id, std::optional<std::string> region,
                                  std::shared_ptr<SignedInSession> session) const;

  // Saves the account's monthly cap in cents (0 turns it off) and answers the pending prompt.
  Async<void> saveSpendCap(std::int64_t cents);
  std::optional<std::string> checkoutUrl(const std::string& id) const { return links_.checkoutUrl(id); }
  void openCheckout(const std::string& id) const { links_.openCheckout(id); }
  void openBilling(const std::optional<std::string>& orgId) const { links_.openBilling(orgId); }

  // A message of the list watch: the spend cap, then the cards (an action under way keeps its status).
  void applySnapshot(const WorkstationsSnapshot& snapshot);

 private:
  void setStatus(WorkstationStatus status, const std::string& id);
  void setStage(const std::string& id, const std::optional<std::string>& stage);

  Services services_;
  WorkspaceWebLinks links_;
  boost::asio::any_io_executor executor_;
  platform::dispatch::Lifetime life_;
  std::uint64_t loadTickets_ = 0, loadApplied_ = 0;
};

}  // namespace quarro::app
