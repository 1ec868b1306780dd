// The workspace list model: loading in request order, and its parts wired to it.
#include "workspaces/WorkstationsViewModel.hpp"

#include "quarro/platform/dispatch/MainExecutor.hpp"

#include "billing/BillingEndpoints.hpp"
#include "orchestrator/RegionRegistry.hpp"
#include "workspaces/WorkspaceEndpoints.hpp"
#include "workspaces/WorkspaceStreamTarget.hpp"

namespace quarro::app {
namespace {

using platform::dispatch::Async;

// The first card with that id.
WorkstationCardData* find(WorkstationsViewModel::Cards& cards, const std::string& id) {
  for (auto& c : cards)
    if (c.id == id) return &c;
  return nullptr;
}

// Old cards by id, a later card replacing an earlier one with the same id.
std::map<std::string, WorkstationCardData> byId(const WorkstationsViewModel::Cards* cards) {
  std::map<std::string, WorkstationCardData> out;
  if (cards)
    for (const auto& c : *cards) out.insert_or_assign(c.id, c);
  return out;
}

}  // namespace

WorkstationsViewModel::WorkstationsViewModel() : WorkstationsViewModel(Services{}) {}

WorkstationsViewModel::WorkstationsViewModel(Services services)
    : WorkspaceWatches({services.clock, services.clients, services.main},
                       {.session = [this] { return auth; },
                        .cards = [this] { return cardsOf(state.get()); },
                        .listed = [this](const WorkstationsSnapshot& snapshot) { applySnapshot(snapshot); },
                        .staged = [this](const std::string& id,
                                         const std::optional<std::string>& stage) { setStage(id, stage); }}),
      WorkspaceActions(
          *this, {services.clients},
          {.session = [this] { return auth; },
           .region = [this](const std::string& id) { return region(id); },
           .show = [this](WorkstationStatus status, const std::string& id) { setStatus(status, id); },
           .reload = [this](std::shared_ptr<SignedInSession> session) { return load(std::move(session)); }}),
      WorkspaceSpendCap(*this, services.defaults),
      WorkspaceCreate(
          *this, *this, {services.clients, services.main, services.bestRegion},
          {.session = [this] { return auth; },
           .catalog = [this]() -> const std::optional<Catalog>& { return catalog.get(); },
           .reload = [this](std::shared_ptr<SignedInSession> session) { return load(std::move(session)); },
           .openCheckout = [this](const std::string& id) { openCheckout(id); }}),
      services_(std::move(services)),
      links_({services_.openUrl, services_.webBaseUrl}),
      executor_(services_.main->executor()) {}

WorkstationsViewModel::~WorkstationsViewModel() {
  life_.end();
  stopWatches();
}

auto WorkstationsViewModel::cardsOf(const ViewState& state) -> const Cards* {
  auto* cards = state.value();
  return cards && !cards->empty() ? cards : nullptr;
}

std::optional<std::string> WorkstationsViewModel::region(const std::string& id) const {
  if (auto* cards = cardsOf(state.get()))
    for (const auto& c : *cards)
      if (c.id == id) return c.region;
  return std::nullopt;
}

Async<void> WorkstationsViewModel::saveSpendCap(std::int64_t cents) {
  auto session = auth;
  if (!session) co_return;
  // Named first: g++ 12 destroys a callable converted inside a co_await expression twice.
  std::function<Async<void>()> reload = [this, session] { return load(session); };
  auto saving = saveCap(cents, services_.clients.client(session, std::nullopt), std::move(reload));
  co_await std::move(saving);
}

Async<void> WorkstationsViewModel::load(std::shared_ptr<SignedInSession> session) {
  auto cards = co_await loadList(session);
  if (cards) co_await refreshDetails(std::move(session), std::move(*cards));
}

auto WorkstationsViewModel::loadList(std::shared_ptr<SignedInSession> session)
    -> Async<std::optional<Cards>> {
  auth = session;
  if (!cardsOf(state.get())) state = ViewState::loading();
  auto ticket = ++loadTickets_;
  auto listClient = services_.clients.client(session, std::nullopt);
  auto reply = co_await workspace_api::workstations(listClient);
  // A reply older than one already shown is dropped: the newest request wins.
  if (ticket < loadApplied_) co_return std::nullopt;
  if (!reply) {
    loadApplied_ = ticket;
    if (reply.error().orchestrator<OrchestratorError::Unauthorized>())
      state = ViewState::failed(SessionExpired{sessionExpiredText});
    else
      state = ViewState::failed(Error{loadFailedText});
    co_return std::nullopt;
  }
  auto catalogReply = co_await workspace_api::catalog(listClient);
  if (ticket < loadApplied_) co_return std::nullopt;
  loadApplied_ = ticket;
  if (catalogReply) catalog = std::move(*catalogReply);

  auto old = byId(cardsOf(state.get()));
  Cards cards;
  for (const auto& w : reply->workstations) {
    WorkstationCardData card(w, catalog.get());
    if (auto it = old.find(card.id); it != old.end()) {
      if (!card.sshHostname) card.sshHostname = it->second.sshHostname;
      if (!card.sharedBytes) card.sharedBytes = it->second.sharedBytes;
    }
    cards.push_back(std::move(card));
  }
  canProvision = reply->canProvision;
  sizeAvailability = reply->sizeAvailability;
  noteSpendCap(reply->spendCap);
  stopWatches();
  state = ViewState::loaded(cards);

  if (!invoiceSplit.get()) {
    auto split = co_await billing_api::workspaceInvoicesEnabled(listClient);
    if (split && !invoiceSplit.get()) invoiceSplit = *split;
  }
  if (auth) startListWatch(auth);
  syncStageWatches();
  co_await refreshCapacity(session, cards);
  co_return cards;
}

Async<void> WorkstationsViewModel::refreshDetails(std::shared_ptr<SignedInSession> session, Cards cards) {
  struct Found {
    std::map<std::string, std::string> hosts;
    std::map<std::string, std::int64_t> shared;
  };
  auto found = std::make_shared<Found>();
  // A few readers take the cards in turn: every request waits for one of the host's few connections anyway,
  // and a read a page asks for meanwhile finds the queue short.
  std::vector<std::pair<std::string, OrchestratorClient>> queue;
  queue.reserve(cards.size());
  for (const auto& card : cards) queue.emplace_back(card.id, services_.clients.client(session, card.region));
  auto work = std::make_shared<decltype(queue)>(std::move(queue));
  auto next = std::make_shared<std::size_t>(0);
  std::vector<platform::dispatch::Task> children;
  for (std::size_t i = 0; i < std::min<std::size_t>(parallelDetailReads, work->size()); ++i) {
    children.push_back(platform::dispatch::spawn(executor_, [work, next, found]() -> Async<void> {
      while (*next < work->size()) {
        auto& [id, client] = (*work)[(*next)++];
        auto detail = co_await workspace_api::workstation(client, id);
        if (!detail) continue;
        if (detail->runtime && detail->runtime->ssh && !detail->runtime->ssh->hostname.empty())
          found->hosts[id] = detail->runtime->ssh->hostname;
        if (detail->sharedBytes) found->shared[id] = *detail->sharedBytes;
      }
    }));
  }
  for (auto& child : children) co_await child.join();
  if (found->hosts.empty() && found->shared.empty()) co_return;
  auto* current = cardsOf(state.get());
  if (!current) co_return;
  Cards updated = *current;
  for (auto& c : updated) {
    if (auto it = found->hosts.find(c.id); it != found->hosts.end()) c.sshHostname = it->second;
    if (auto it = found->shared.find(c.id); it != found->shared.end()) c.sharedBytes = it->second;
  }
  state = ViewState::loaded(std::move(updated));
}

void WorkstationsViewModel::applySnapshot(const WorkstationsSnapshot& snapshot) {
  noteSpendCap(snapshot.spendCap);
  auto* oldCards = cardsOf(state.get());
  Cards old = oldCards ? *oldCards : Cards{};
  Cards cards;
  for (const auto& w : snapshot.workstations) {
    WorkstationCardData card(w, catalog.get());
    if (auto* before = find(old, card.id)) {
      if (!card.sshHostname) card.sshHostname = before->sshHostname;
      if (!card.sharedBytes) card.sharedBytes = before->sharedBytes;
      if (busyAction.get().contains(card.id)) card.status = before->status;
      card.stage = before->stage;
    }
    cards.push_back(std::move(card));
  }
  state = ViewState::loaded(std::move(cards));
  syncStageWatches();
}

void WorkstationsViewModel::setStage(const std::string& id, const std::optional<std::string>& stage) {
  auto* current = cardsOf(state.get());
  if (!current) return;
  Cards cards = *current;
  auto* card = find(cards, id);
  if (!card || card->stage == stage) return;
  card->stage = stage;
  state = ViewState::loaded(std::move(cards));
}

void WorkstationsViewModel::setStatus(WorkstationStatus status, const std::string& id) {
  auto* current = cardsOf(state.get());
  if (!current) return;
  Cards cards = *current;
  auto* card = find(cards, id);
  if (!card || card->status == status) return;
  card->status = status;
  card->stage.reset();
  state = ViewState::loaded(std::move(cards));
  syncStageWatches();
}

Async<PairingTarget> WorkstationsViewModel::makeTarget(std::string id, std::optional<std::string> region,
                                                       std::shared_ptr<SignedInSession> session) const {
  auto client = services_.clients.client(std::move(session), region);
  return workspaceStreamTarget(std::move(client), std::move(id), std::move(region));
}

}  // namespace quarro::app
