// The workspace list model: loading in request order, the list and stage watches with their back-off,
// and pause and resume with their sentences.
// g++ 12 warns wrongly about the frames of Asio coroutines at -O2.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "workspaces/WorkstationsViewModel.hpp"

#include <cctype>

#include <quarro/platform/dispatch/MainExecutor.hpp>

#include "orchestrator/AccountEndpoints.hpp"
#include "orchestrator/RegionRegistry.hpp"
#include "orchestrator/WorkspaceEndpoints.hpp"
#include "workspaces/WorkstationWatcher.hpp"
#include "workspaces/WorkstationsWatcher.hpp"

namespace quarro::app {
namespace {

using platform::dispatch::Async;
using namespace std::chrono_literals;

Async<std::optional<std::string>> noToken() {
  co_return std::nullopt;
}

bool isTransportTimeout(const ClientError& e) {
  auto* net = e.as<platform::net::NetError>();
  return net && net->code == platform::net::NetErrorCode::timedOut;
}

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

WorkstationsViewModel::WorkstationsViewModel(Services services) : services_(std::move(services)) {
  if (!services_.clock) services_.clock = &platform::dispatch::Clock::system();
  if (!services_.session) services_.session = sharedUrlSession();
  if (!services_.baseUrl)
    services_.baseUrl = [](std::optional<std::string_view> r) { return RegionRegistry::baseUrl(r); };
  executor_ =
      services_.executor ? *services_.executor : platform::dispatch::MainExecutor::shared().executor();
}

WorkstationsViewModel::~WorkstationsViewModel() {
  listWatch.cancel();
  for (auto& [id, task] : stageWatches) task.cancel();
}

OrchestratorClient WorkstationsViewModel::makeClient(std::shared_ptr<SignedInSession> session,
                                                     std::optional<std::string> region) const {
  std::optional<std::string_view> view;
  if (region) view = *region;
  OrchestratorClient::TokenProvider token = [session]() -> Async<std::optional<std::string>> {
    if (!session) return noToken();
    return session->validAccessToken();
  };
  return OrchestratorClient(services_.baseUrl(view), std::move(token), services_.session);
}

std::optional<std::string> WorkstationsViewModel::region(const std::string& id) const {
  if (auto* cards = state.get().cards())
    for (const auto& c : *cards)
      if (c.id == id) return c.region;
  return std::nullopt;
}

std::string WorkstationsViewModel::sentence(std::string_view message) {
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!message.empty() && blank(message.front())) message.remove_prefix(1);
  while (!message.empty() && blank(message.back())) message.remove_suffix(1);
  if (message.empty()) return {};
  std::string out(message);
  out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  if (!out.ends_with('.') && !out.ends_with('!') && !out.ends_with('?')) out += '.';
  return out;
}

void WorkstationsViewModel::noteSpendCap(const std::optional<SpendCap>& cap) {
  spendCap = cap;
}

Async<void> WorkstationsViewModel::load(std::shared_ptr<SignedInSession> session) {
  std::weak_ptr<int> alive = life_;
  auth = session;
  if (!state.get().is<ViewState::Loaded>()) state = ViewState{ViewState::Loading{}};
  auto ticket = ++loadTickets_;
  auto listClient = makeClient(session, std::nullopt);
  auto reply = co_await listClient.workstations();
  if (alive.expired()) co_return;
  // A reply older than one already shown is dropped: the newest request wins.
  if (ticket < loadApplied_) co_return;
  if (!reply) {
    loadApplied_ = ticket;
    if (reply.error().orchestrator<OrchestratorError::Unauthorized>())
      state = ViewState{ViewState::SessionExpired{sessionExpiredText}};
    else
      state = ViewState{ViewState::Error{loadFailedText}};
    co_return;
  }
  auto catalogReply = co_await listClient.catalog();
  if (alive.expired() || ticket < loadApplied_) co_return;
  loadApplied_ = ticket;
  if (catalogReply) catalog = std::move(*catalogReply);

  auto old = byId(state.get().cards());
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
  listWatch.cancel();
  listWatch = platform::dispatch::Task{};
  cancelStageWatches();
  if (cards.empty())
    state = ViewState{ViewState::Empty{}};
  else
    state = ViewState{ViewState::Loaded{cards}};

  if (!invoiceSplit.get()) {
    auto split = co_await listClient.workspaceInvoicesEnabled();
    if (alive.expired()) co_return;
    if (split && !invoiceSplit.get()) invoiceSplit = *split;
  }
  if (auth) startListWatch(auth);
  syncStageWatches();
  co_await refreshDetails(session, std::move(cards));
}

Async<void> WorkstationsViewModel::refreshDetails(std::shared_ptr<SignedInSession> session, Cards cards) {
  std::weak_ptr<int> alive = life_;
  struct Found {
    std::map<std::string, std::string> hosts;
    std::map<std::string, std::int64_t> shared;
  };
  auto found = std::make_shared<Found>();
  std::vector<platform::dispatch::Task> children;
  for (const auto& card : cards) {
    auto client = std::make_shared<OrchestratorClient>(makeClient(session, card.region));
    children.push_back(platform::dispatch::spawn(executor_, [client, found, id = card.id]() -> Async<void> {
      auto detail = co_await client->workstation(id);
      if (!detail) co_return;
      if (detail->runtime && detail->runtime->ssh && !detail->runtime->ssh->hostname.empty())
        found->hosts[id] = detail->runtime->ssh->hostname;
      if (detail->sharedBytes) found->shared[id] = *detail->sharedBytes;
    }));
  }
  for (auto& child : children) co_await child.join();
  if (alive.expired() || (found->hosts.empty() && found->shared.empty())) co_return;
  auto* current = state.get().cards();
  if (!current) co_return;
  Cards updated = *current;
  for (auto& c : updated) {
    if (auto it = found->hosts.find(c.id); it != found->hosts.end()) c.sshHostname = it->second;
    if (auto it = found->shared.find(c.id); it != found->shared.end()) c.sharedBytes = it->second;
  }
  state = ViewState{ViewState::Loaded{std::move(updated)}};
}

platform::dispatch::Clock::Duration WorkstationsViewModel::nextDelay(
    platform::dispatch::Clock::Duration delay, bool delivered) {
  if (delivered) return 2s;
  return std::min<platform::dispatch::Clock::Duration>(delay * 2, 30s);
}

void WorkstationsViewModel::startListWatch(std::shared_ptr<SignedInSession> session) {
  listWatch.cancel();
  listWatch = platform::dispatch::spawn(executor_, listWatchLoop(std::move(session), life_));
}

Async<void> WorkstationsViewModel::listWatchLoop(std::shared_ptr<SignedInSession> session,
                                                 std::weak_ptr<int> alive) {
  platform::dispatch::Clock::Duration delay = 2s;
  auto* clock = services_.clock;
  for (;;) {
    if (alive.expired()) co_return;
    bool delivered = false;
    auto token = co_await session->validAccessToken();
    if (alive.expired()) co_return;
    std::optional<WorkstationsWatcher> watcher;
    if (token) watcher = WorkstationsWatcher::make(services_.baseUrl(std::nullopt), *token);
    if (watcher) {
      auto stream = watcher->snapshots(executor_);
      for (;;) {
        auto snapshot = co_await stream->next();
        if (!snapshot || alive.expired()) break;
        delivered = true;
        applySnapshot(*snapshot);
      }
    }
    delay = nextDelay(delay, delivered);
    co_await clock->sleepFor(delay);
  }
}

void WorkstationsViewModel::applySnapshot(const WorkstationsSnapshot& snapshot) {
  noteSpendCap(snapshot.spendCap);
  auto* oldCards = state.get().cards();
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
  if (cards.empty())
    state = ViewState{ViewState::Empty{}};
  else
    state = ViewState{ViewState::Loaded{std::move(cards)}};
  syncStageWatches();
}

void WorkstationsViewModel::syncStageWatches() {
  auto* cards = state.get().cards();
  if (!cards) {
    cancelStageWatches();
    return;
  }
  std::set<std::string> wanted;
  for (const auto& c : *cards)
    if (c.status == WorkstationStatus::provisioning) wanted.insert(c.id);
  for (auto it = stageWatches.begin(); it != stageWatches.end();) {
    if (wanted.contains(it->first)) {
      ++it;
      continue;
    }
    it->second.cancel();
    it = stageWatches.erase(it);
  }
  for (const auto& id : wanted) {
    if (stageWatches.contains(id)) continue;
    stageWatches[id] = platform::dispatch::spawn(executor_, stageWatchLoop(id, region(id), life_));
  }
}

void WorkstationsViewModel::cancelStageWatches() {
  for (auto& [id, task] : stageWatches) task.cancel();
  stageWatches.clear();
}

Async<void> WorkstationsViewModel::stageWatchLoop(std::string id, std::optional<std::string> region,
                                                  std::weak_ptr<int> alive) {
  platform::dispatch::Clock::Duration delay = 2s;
  auto* clock = services_.clock;
  std::optional<std::string_view> regionView;
  if (region) regionView = *region;
  std::string baseUrl = services_.baseUrl(regionView);
  for (;;) {
    if (alive.expired()) co_return;
    bool delivered = false;
    std::optional<std::string> token;
    auto session = auth;
    if (session) token = co_await session->validAccessToken();
    if (alive.expired()) co_return;
    std::optional<WorkstationWatcher> watcher;
    if (token) watcher = WorkstationWatcher::make(baseUrl, id, *token);
    if (watcher) {
      auto stream = watcher->snapshots(executor_);
      for (;;) {
        auto snapshot = co_await stream->next();
        if (!snapshot || alive.expired()) break;
        delivered = true;
        if (!snapshot->runtime) continue;
        auto* current = state.get().cards();
        if (!current) continue;
        Cards cards = *current;
        auto* card = find(cards, id);
        if (!card || card->stage == snapshot->runtime->stage) continue;
        card->stage = snapshot->runtime->stage;
        state = ViewState{ViewState::Loaded{std::move(cards)}};
      }
    }
    delay = nextDelay(delay, delivered);
    co_await clock->sleepFor(delay);
  }
}

void WorkstationsViewModel::setStatus(WorkstationStatus status, const std::string& id) {
  auto* current = state.get().cards();
  if (!current) return;
  Cards cards = *current;
  auto* card = find(cards, id);
  if (!card || card->status == status) return;
  card->status = status;
  card->stage.reset();
  state = ViewState{ViewState::Loaded{std::move(cards)}};
  syncStageWatches();
}

Async<void> WorkstationsViewModel::perform(Action action, std::string id) {
  auto session = auth;
  if (!session || busyAction.get().contains(id)) co_return;
  auto busy = busyAction.get();
  busy[id] = action;
  busyAction = std::move(busy);
  co_await performAction(action, std::move(id), std::move(session));
}

Async<void> WorkstationsViewModel::performAction(Action action, std::string id,
                                                 std::shared_ptr<SignedInSession> session) {
  std::weak_ptr<int> alive = life_;
  setStatus(action == Action::pause ? WorkstationStatus::paused : WorkstationStatus::provisioning, id);
  auto client = makeClient(session, region(id));
  OrchestratorClient::Done done;
  if (action == Action::pause)
    done = co_await client.pause(id);
  else
    done = co_await client.wake(id);
  if (alive.expired()) co_return;
  if (!done && !isTransportTimeout(done.error())) {
    const auto& e = done.error();
    std::string text = "Action failed. Please try again.";
    if (auto* bad = e.orchestrator<OrchestratorError::BadStatus>(); bad && bad->status == 409)
      text = "The workspace is busy. Refresh and try again.";
    else if (auto* rejected = e.orchestrator<OrchestratorError::Rejected>())
      text = sentence(rejected->message);
    else if (auto* capped = e.orchestrator<OrchestratorError::Capped>())
      text = capped->message.empty() ? "This account has reached the ceiling set on it."
                                     : sentence(capped->message);
    actionError = text;
  }
  co_await load(session);
  if (alive.expired()) co_return;
  auto busy = busyAction.get();
  busy.erase(id);
  busyAction = std::move(busy);
}

Async<PairingTarget> WorkstationsViewModel::makeTarget(std::string id, std::optional<std::string> region,
                                                       std::shared_ptr<SignedInSession> session) const {
  PairingTarget target;
  target.workstationId = id;
  target.region = region;
  auto client = makeClient(session, region);
  auto detail = co_await client.workstation(id);
  if (!detail || !detail->runtime || !detail->runtime->nodeIp || detail->runtime->nodeIp->empty())
    co_return target;
  std::optional<std::string> resolution = detail->resolution;
  if (detail->streamProfile) {
    target.bitrateKbps = static_cast<int>(detail->streamProfile->bitrateKbps);
    resolution = detail->streamProfile->resolution;
  }
  const auto& runtime = *detail->runtime;
  target.address = *runtime.nodeIp;
  if (runtime.ports) {
    target.httpPort = static_cast<int>(runtime.ports->http);
    target.httpsPort = static_cast<int>(runtime.ports->https);
  }
  auto [width, height] = PairingTarget::parseResolution(resolution);
  target.width = width;
  target.height = height;
  co_return target;
}

}  // namespace quarro::app
