/*
 * Loads the workspace cards in two steps, first the list with the catalogue, then each card's
 * detail through a client for that card's region. Tickets order overlapping loads, so that a late
 * reply cannot replace a newer one. Every change to the cards builds a new vector and assigns the
 * whole state, which publishes it through the owner. Other work can run at each co_await, so the
 * current cards are read again afterwards, and details learned earlier are carried over by card
 * id.
 */
#include "workspaces/WorkspaceList.hpp"

#include <map>

#include "quarro/platform/dispatch/Task.hpp"

#include "billing/BillingEndpoints.hpp"
#include "workspaces/WorkspaceEndpoints.hpp"

namespace quarro::app {
namespace {

// The first card with that id.
WorkstationCardData* find(WorkspaceList::Cards& cards, const std::string& id) {
  for (auto& c : cards)
    if (c.id == id) return &c;
  return nullptr;
}

// Old cards by id, a later card replacing an earlier one with the same id.
std::map<std::string, WorkstationCardData> byId(const WorkspaceList::Cards* cards) {
  std::map<std::string, WorkstationCardData> out;
  if (cards)
    for (const auto& c : *cards) out.insert_or_assign(c.id, c);
  return out;
}

}  // namespace

WorkspaceList::WorkspaceList(platform::ui::ObservableObject& owner, Services services, Hooks hooks)
    : state(owner, ViewState::loading()),
      catalog(owner),
      invoiceSplit(owner),
      services_(std::move(services)),
      hooks_(std::move(hooks)) {}

// The pointer leads into the given state, so the functions that change cards work on a copy and
// then assign a new state.
auto WorkspaceList::cardsOf(const ViewState& state) -> const Cards* {
  auto* cards = state.value();
  return cards && !cards->empty() ? cards : nullptr;
}

std::optional<std::string> WorkspaceList::region(const std::string& id) const {
  if (auto* cards = cardsOf(state.get()))
    for (const auto& c : *cards)
      if (c.id == id) return c.region;
  return std::nullopt;
}

auto WorkspaceList::load(std::shared_ptr<SignedInSession> session) -> Async<void> {
  auto cards = co_await loadList(session);
  if (cards) co_await refreshDetails(std::move(session), std::move(*cards));
}

auto WorkspaceList::loadList(std::shared_ptr<SignedInSession> session) -> Async<std::optional<Cards>> {
  auth = session;
  // During a reload the old cards stay on screen; a failed or empty list goes back to loading.
  if (!cardsOf(state.get())) state = ViewState::loading();
  // With requests 1 and 2 under way, reply 2 sets `loadApplied_` to 2 and reply 1 is then dropped,
  // as 1 < 2. If reply 1 comes first it is shown, and 2 replaces it later.
  auto ticket = ++loadTickets_;
  auto listClient = services_.clients.client(session, std::nullopt);
  auto reply = co_await workspace_api::workstations(listClient);
  // A reply older than one already shown is dropped: the newest request wins.
  if (ticket < loadApplied_) co_return std::nullopt;
  if (!reply) {
    // A failure counts as applied too, so an older request's list cannot cover it afterwards.
    loadApplied_ = ticket;
    if (reply.error().orchestrator<OrchestratorError::Unauthorized>())
      state = ViewState::failed(SessionExpired{sessionExpiredText});
    else
      state = ViewState::failed(Error{loadFailedText});
    co_return std::nullopt;
  }
  // Read before the cards are built, because each card is made from its workspace and the
  // catalogue. If this read fails, the catalogue already held stays in use.
  auto catalogReply = co_await workspace_api::catalog(listClient);
  // Checked again, since a newer load may have been applied while the catalogue was awaited.
  if (ticket < loadApplied_) co_return std::nullopt;
  loadApplied_ = ticket;
  if (catalogReply) catalog = std::move(*catalogReply);

  // Taken after both awaits, so that details which arrived in the meantime are not lost.
  auto old = byId(cardsOf(state.get()));
  Cards cards;
  for (const auto& w : reply->workstations) {
    WorkstationCardData card(w, catalog.get());
    if (auto it = old.find(card.id); it != old.end()) {
      // The new list's own value wins; the old card only fills what is absent.
      if (!card.sshHostname) card.sshHostname = it->second.sshHostname;
      if (!card.sharedBytes) card.sharedBytes = it->second.sharedBytes;
    }
    cards.push_back(std::move(card));
  }
  hooks_.received(*reply);
  state = ViewState::loaded(cards);

  // Read until it is known once; after a failed read the next load tries again. The second check
  // keeps a value that another load set during the await.
  if (!invoiceSplit.get()) {
    auto split = co_await billing_api::workspaceInvoicesEnabled(listClient);
    if (split && !invoiceSplit.get()) invoiceSplit = *split;
  }
  co_await hooks_.shown(session, cards);
  co_return cards;
}

auto WorkspaceList::refreshDetails(std::shared_ptr<SignedInSession> session, Cards cards) -> Async<void> {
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
  // Two cards get two readers, ten cards get four.
  for (std::size_t i = 0; i < std::min<std::size_t>(parallelDetailReads, work->size()); ++i) {
    children.push_back(
        platform::dispatch::spawn(services_.main->executor(), [work, next, found]() -> Async<void> {
          while (*next < work->size()) {
            // The index moves on before the co_await, so no other reader on this executor can take
            // the same card.
            auto& [id, client] = (*work)[(*next)++];
            auto detail = co_await workspace_api::workstation(client, id);
            // A failed read leaves no entry, so the card keeps the details it had.
            if (!detail) continue;
            if (detail->runtime && detail->runtime->ssh && !detail->runtime->ssh->hostname.empty())
              found->hosts[id] = detail->runtime->ssh->hostname;
            if (detail->sharedBytes) found->shared[id] = *detail->sharedBytes;
          }
        }));
  }
  // Waiting for every reader lets the cards be published once rather than after each reply.
  for (auto& child : children) co_await child.join();
  if (found->hosts.empty() && found->shared.empty()) co_return;
  // The results go into the cards shown now, not into the `cards` argument, which would undo
  // status and stage changes made during the reads. A card that has gone since is simply not
  // matched.
  auto* current = cardsOf(state.get());
  if (!current) co_return;
  Cards updated = *current;
  for (auto& c : updated) {
    if (auto it = found->hosts.find(c.id); it != found->hosts.end()) c.sshHostname = it->second;
    if (auto it = found->shared.find(c.id); it != found->shared.end()) c.sharedBytes = it->second;
  }
  state = ViewState::loaded(std::move(updated));
}

void WorkspaceList::showListed(const std::vector<Workstation>& workstations,
                               const std::function<bool(const std::string& id)>& keepStatus) {
  auto* oldCards = cardsOf(state.get());
  Cards old = oldCards ? *oldCards : Cards{};
  Cards cards;
  for (const auto& w : workstations) {
    WorkstationCardData card(w, catalog.get());
    // `keepStatus` is asked only about cards that were already shown; a new one takes the status
    // from the list.
    if (auto* before = find(old, card.id)) {
      if (!card.sshHostname) card.sshHostname = before->sshHostname;
      if (!card.sharedBytes) card.sharedBytes = before->sharedBytes;
      if (keepStatus(card.id)) card.status = before->status;
      card.stage = before->stage;
    }
    cards.push_back(std::move(card));
  }
  state = ViewState::loaded(std::move(cards));
}

bool WorkspaceList::showStatus(WorkstationStatus status, const std::string& id) {
  auto* current = cardsOf(state.get());
  if (!current) return false;
  Cards cards = *current;
  auto* card = find(cards, id);
  // An unchanged status returns before the stage is cleared, so a repeated message neither loses
  // the stage nor publishes.
  if (!card || card->status == status) return false;
  card->status = status;
  // The stage was reported under the former status and no longer applies.
  card->stage.reset();
  state = ViewState::loaded(std::move(cards));
  return true;
}

void WorkspaceList::showStage(const std::string& id, const std::optional<std::string>& stage) {
  auto* current = cardsOf(state.get());
  if (!current) return;
  Cards cards = *current;
  auto* card = find(cards, id);
  // The same stage again assigns nothing, which spares the views a redraw.
  if (!card || card->stage == stage) return;
  card->stage = stage;
  state = ViewState::loaded(std::move(cards));
}

}  // namespace quarro::app
