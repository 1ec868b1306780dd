// The user's workspaces as cards: the list read in request order with the catalogue and the invoice
// setting, each card's details read a few at a time, and the cards changed by the watches and the
// actions. A part of the workspace list model, which hands it what the other parts take from each list.
// Main thread only; its asynchronous members are awaited by tasks spawned with the owner's lifetime.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/ui/ObservableObject.hpp"
#include "quarro/platform/ui/Published.hpp"

#include "models/Catalog.hpp"
#include "models/LoadState.hpp"
#include "models/ServiceRef.hpp"
#include "orchestrator/OrchestratorClients.hpp"
#include "orchestrator/SignedInSession.hpp"
#include "workspaces/Workstation.hpp"
#include "workspaces/WorkstationCardData.hpp"
#include "workspaces/WorkstationList.hpp"

namespace quarro::app {

class WorkspaceList {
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

  static constexpr const char* sessionExpiredText = "Session expired \u2014 please sign in again.";
  static constexpr const char* loadFailedText = "Couldn't load workspaces.";
  static constexpr std::size_t parallelDetailReads = 4;

  // Where the reads go.
  struct Services {
    OrchestratorClients clients;
    ServiceRef<platform::dispatch::MainExecutor> main;
  };
  // What the model it belongs to does with each list.
  struct Hooks {
    // A list reply, before its cards are shown.
    std::function<void(const WorkstationList& reply)> received;
    // Once its cards are shown.
    std::function<Async<void>(std::shared_ptr<SignedInSession> session, Cards cards)> shown;
  };

  // Its fields publish through `owner`.
  WorkspaceList(platform::ui::ObservableObject& owner, Services services, Hooks hooks);

  platform::ui::Published<ViewState> state;
  platform::ui::Published<std::optional<Catalog>> catalog;
  platform::ui::Published<std::optional<bool>> invoiceSplit;
  // The session of the last load.
  std::shared_ptr<SignedInSession> auth;

  // Loads the list, the catalogue and each workspace's details. Never fails.
  Async<void> load(std::shared_ptr<SignedInSession> session);
  // The first part of load: the list and the catalogue, then what follows a list; the cards it put on
  // screen, for refreshDetails (none when no list came).
  Async<std::optional<Cards>> loadList(std::shared_ptr<SignedInSession> session);
  // The second part: each card's detail (its SSH host, its shared folder's size), a few at a time.
  Async<void> refreshDetails(std::shared_ptr<SignedInSession> session, Cards cards);
  // The region of the first card with that id; none when there is none or no list is loaded.
  std::optional<std::string> region(const std::string& id) const;

  // Shows the workspaces of a list message: a card keeps what its old one learned (details, stage) and,
  // while `keepStatus` says so of it, its old status.
  void showListed(const std::vector<Workstation>& workstations,
                  const std::function<bool(const std::string& id)>& keepStatus);
  // Shows a workspace in `status` without a stage; true when that changed its card.
  bool showStatus(WorkstationStatus status, const std::string& id);
  // Shows the stage a starting workspace reports.
  void showStage(const std::string& id, const std::optional<std::string>& stage);

 private:
  Services services_;
  Hooks hooks_;
  std::uint64_t loadTickets_ = 0, loadApplied_ = 0;
};

}  // namespace quarro::app
