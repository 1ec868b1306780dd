// The workspace list model: its parts made with their services and wired to each other.
#include "workspaces/WorkstationsViewModel.hpp"

#include "workspaces/WorkspaceStreamTarget.hpp"

namespace quarro::app {

WorkstationsViewModel::WorkstationsViewModel() : WorkstationsViewModel(Services{}) {}

// The hooks capture this and read auth, state and the rest when called, so no part may call one
// while it is being constructed. The bases come before the members, so they copy from services
// before services_ moves it away; links_ then reads services_, which must stay declared ahead of
// it.
WorkstationsViewModel::WorkstationsViewModel(Services services)
    : WorkspaceList(
          *this, {services.clients, services.main},
          {.received = [this](const WorkstationList& reply) { listReceived(reply); },
           .shown = [this](std::shared_ptr<SignedInSession> session,
                           Cards cards) { return listShown(std::move(session), std::move(cards)); }}),
      WorkspaceWatches({services.clock, services.clients, services.main},
                       {.session = [this] { return auth; },
                        .cards = [this] { return cardsOf(state.get()); },
                        .listed = [this](const WorkstationsSnapshot& snapshot) { applySnapshot(snapshot); },
                        .staged = [this](const std::string& id,
                                         const std::optional<std::string>& stage) { showStage(id, stage); }}),
      WorkspaceActions(
          *this, {services.clients},
          {.session = [this] { return auth; },
           .region = [this](const std::string& id) { return region(id); },
           .show =
               [this](WorkstationStatus status, const std::string& id) {
                 // A new status can move a card into or out of provisioning, so the stage watches
                 // are matched again, but only when showStatus returns true.
                 if (showStatus(status, id)) syncStageWatches();
               },
           .reload = [this](std::shared_ptr<SignedInSession> session) { return load(std::move(session)); }}),
      WorkspaceSpendCap(*this, services.defaults),
      WorkspaceCreate(
          *this, *this, {services.clients, services.main, services.bestRegion},
          {.session = [this] { return auth; },
           .catalog = [this]() -> const std::optional<Catalog>& { return catalog.get(); },
           .reload = [this](std::shared_ptr<SignedInSession> session) { return load(std::move(session)); },
           .openCheckout = [this](const std::string& id) { openCheckout(id); }}),
      services_(std::move(services)),
      links_({services_.openUrl, services_.webBaseUrl}) {}

WorkstationsViewModel::~WorkstationsViewModel() {
  // The watches stop here, while everything their hooks reach through this still exists. The
  // destructor of WorkspaceWatches also stops them, but it runs after this class's own members are
  // gone.
  life_.end();
  stopWatches();
}

void WorkstationsViewModel::listReceived(const WorkstationList& reply) {
  canProvision = reply.canProvision;
  sizeAvailability = reply.sizeAvailability;
  noteSpendCap(reply.spendCap);
  // The watches stay down from here until listShown starts them again, so the old ones do not go
  // on reporting over the reply just received.
  stopWatches();
}

auto WorkstationsViewModel::listShown(std::shared_ptr<SignedInSession> session, Cards cards) -> Async<void> {
  // Both kinds of watch start before the capacity refresh is awaited, so live updates do not wait
  // for it. Without a session no list watch starts.
  if (auth) startListWatch(auth);
  syncStageWatches();
  co_await refreshCapacity(std::move(session), std::move(cards));
}

void WorkstationsViewModel::applySnapshot(const WorkstationsSnapshot& snapshot) {
  noteSpendCap(snapshot.spendCap);
  // The test tells showListed which workspaces have an action under way; it reads busyAction when
  // asked, not a copy taken earlier.
  showListed(snapshot.workstations, [this](const std::string& id) { return busyAction.get().contains(id); });
  // The message can change which cards are starting: one that went from provisioning to running
  // loses its stage watch here. This runs inside the list watch's own delivery, and syncing leaves
  // that task alone.
  syncStageWatches();
}

auto WorkstationsViewModel::saveSpendCap(std::int64_t cents) -> Async<void> {
  // Held in a local so that the save and the reload after it use the same session even if auth
  // changes during the wait. Without a session nothing is saved.
  auto session = auth;
  if (!session) co_return;
  // Named first: g++ 12 destroys a callable converted inside a co_await expression twice.
  std::function<Async<void>()> reload = [this, session] { return load(session); };
  auto saving = saveCap(cents, services_.clients.client(session, std::nullopt), std::move(reload));
  co_await std::move(saving);
}

auto WorkstationsViewModel::makeTarget(std::string id, std::optional<std::string> region,
                                       std::shared_ptr<SignedInSession> session) const
    -> Async<PairingTarget> {
  // The client is made first because it needs region, which the next line moves away.
  auto client = services_.clients.client(std::move(session), region);
  return workspaceStreamTarget(std::move(client), std::move(id), std::move(region));
}

}  // namespace quarro::app
