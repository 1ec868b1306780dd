/*
 * Works out which organization and workspace are on screen from the loaded lists and the user's
 * choices, and sets off the follow-up work when these change. The getters work their answers out
 * afresh from the models at each call, so they agree with one another within a turn. Between
 * start() and stop(), a change in the shell or a followed model posts one sync(), which compares
 * current values with the seen... members and runs the reactions whose value moved. listChanged()
 * is the reaction to a new workspace list: it looks for a lost workspace and keeps the chosen id
 * valid.
 */
#include "shell/AppShell.hpp"

#include <algorithm>
#include <map>

#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/foundation/NotificationCenter.hpp"
#include "quarro/platform/foundation/Uuid.hpp"

#include "auth/Analytics.hpp"
#include "orchestrator/RegionRegistry.hpp"

namespace quarro::app {

using platform::dispatch::Async;

namespace {

// A machine still being provisioned counts as running, both in the summary's number and for the
// dot.
bool isActive(const std::string& status) {
  return status == "running" || status == "provisioning";
}

// Cancels the organization load it guards when the first load ends, however it ends.
struct CancelOnExit {
  platform::dispatch::Task task;
  // Runs on co_return, on an exception and when the suspended coroutine is destroyed, so a load
  // started on the side does not outlive the first load.
  ~CancelOnExit() { task.cancel(); }
};

}  // namespace

// The models and the clock are built from services_, since the parameter has been moved from by
// then. This relies on services_ being declared before clock_.
AppShell::AppShell(std::shared_ptr<ShellSession> session, AppTab initialTab, Services services)
    : auth(std::move(session)),
      selection(*this, initialTab),
      services_(std::move(services)),
      clock_(services_.clock) {
  model_ = std::make_shared<WorkstationsViewModel>(services_.workspaces);
  machines_ = std::make_shared<MachinesViewModel>(services_.machines);
  applications_ = std::make_shared<ApplicationsViewModel>(services_.applications);
  orgs_ = std::make_shared<OrgsViewModel>(services_.orgs);
  const auto& where = services_.applications;
  environment_ = std::make_shared<EnvironmentViewModel>(
      EnvironmentViewModel::Services{where.main, where.clock, where.clients});
  // The spend-cap prompt remembers per account what it has shown.
  model_->accountId = auth->subject();
  // The member has no initializer of its own, so it would be indeterminate until start() without
  // this.
  seenSelection_ = initialTab;
}

// The lifetime ends first, so guarded callbacks already see the shell as gone while the rest is
// taken down. stop() returns at once if the shell never started and does not touch the environment
// model, hence the separate stopPolling(). The models are handed over last, after their work has
// been told to end.
AppShell::~AppShell() {
  life_.end();
  stop();
  environment_->stopPolling();
  services_.retire({model_, machines_, applications_, orgs_, environment_});
}

// The reference points into the model's current state or to a shared empty list. Copy what is
// needed before a co_await or anything that may replace the state.
const AppShell::Cards& AppShell::cards() const {
  static const Cards none;
  const auto* cards = WorkstationsViewModel::cardsOf(model_->state.get());
  return cards ? *cards : none;
}

std::string AppShell::displayName(const WorkstationCardData& card) {
  return card.name && !card.name->empty() ? *card.name : "Workspace";
}

bool AppShell::knowsOrg(const std::string& id) const {
  // Looked up in place: the window asks this several times a build, and the list may hold thousands.
  for (const auto& org : orgs_->orgs.get())
    if (org.id == id) return true;
  // A card can name an organization that the organization list does not hold, so both sources
  // count.
  for (const auto& card : cards())
    if (card.org && card.org->id == id) return true;
  return false;
}

// The first match wins: the selected organization if known, the chosen workspace's, the default if
// known, the first card's, then the first listed. For example, if "a" is selected but appears in
// no list and the chosen workspace belongs to "b", the answer is "b".
std::optional<std::string> AppShell::currentOrgId() const {
  const auto& list = cards();
  if (const auto& selected = orgs_->selectedOrgId(); selected && knowsOrg(*selected)) return selected;
  if (const auto& chosen = workspaceId.get()) {
    for (const auto& card : list)
      if (card.id == *chosen) {
        if (card.org) return card.org->id;
        // The chosen card names no organization, so the search goes on with the default one.
        break;
      }
  }
  if (const auto& fallback = orgs_->defaultOrgId.get(); fallback && knowsOrg(*fallback)) return fallback;
  if (!list.empty() && list.front().org) return list.front().org->id;
  if (!orgs_->orgs.get().empty()) return orgs_->orgs.get().front().id;
  return std::nullopt;
}

std::optional<Org> AppShell::currentOrg() const {
  auto id = currentOrgId();
  if (!id) return std::nullopt;
  if (auto org = orgs_->org(id)) return org;
  // The id may be known only through a card. The details are then filled in from that card, with 0
  // workspaces and 1 person standing in for counts the card does not give.
  for (const auto& card : cards())
    if (card.org && card.org->id == *id) {
      Org org;
      org.id = card.org->id;
      org.name = card.org->name;
      org.role = card.org->role;
      org.signup = *id == orgs_->defaultOrgId.get();
      org.workspaces = 0;
      org.people = 1;
      return org;
    }
  return std::nullopt;
}

AppShell::Cards AppShell::orgWorkspaces() const {
  auto id = currentOrgId();
  if (!id) return cards();
  const auto& fallback = orgs_->defaultOrgId.get();
  Cards out;
  for (const auto& card : cards()) {
    // A card without an organization counts under the default one. If there is no default either,
    // it matches no id and is left out.
    auto org = card.org ? std::optional<std::string>(card.org->id) : fallback;
    if (org == id) out.push_back(card);
  }
  return out;
}

// One pass finds both answers: the chosen card if it lies in the current organization, otherwise
// that organization's first card. A workspace chosen in "b" is therefore passed over while "a" is
// selected.
std::optional<WorkstationCardData> AppShell::active() const {
  // Walked in place: the window asks this several times a build, and the list may hold thousands.
  auto id = currentOrgId();
  const auto& fallback = orgs_->defaultOrgId.get();
  const auto& chosen = workspaceId.get();
  const WorkstationCardData* first = nullptr;
  for (const auto& card : cards()) {
    if (id && (card.org ? card.org->id != *id : fallback != id)) continue;
    if (chosen && card.id == *chosen) return card;
    if (!first) first = &card;
  }
  if (first) return *first;
  return std::nullopt;
}

std::string AppShell::summary(int running, int paused) {
  auto machines = [](int n) { return n == 1 ? std::string("1 machine") : std::to_string(n) + " machines"; };
  if (running == 0 && paused == 0) return "no machines";
  if (paused == 0) return machines(running) + " running";
  if (running == 0) return machines(paused) + " paused";
  return machines(running) + " running \u00b7 " + std::to_string(paused) + " paused";
}

// Paused means neither deleted nor active. Machines that are running, provisioning, stopped and
// deleted give counted 3 and running 2, so the line reads "2 machines running · 1 paused".
WorkspaceOption AppShell::option(const WorkstationCardData& card) const {
  const auto& slices = machines_->byWorkspace.get();
  int running = 0, counted = 0;
  // Read in place: a copy of the workspace's slice per option would cost as much as the list is long.
  if (auto slice = slices.find(card.id); slice != slices.end())
    for (const auto& view : slice->second.machines) {
      if (view.machine.status == "deleted") continue;
      ++counted;
      if (isActive(view.machine.status)) ++running;
    }
  // The workspace's own status can light the dot too, even when no machines have been read for it.
  bool quiet = running == 0 && card.status != WorkstationStatus::running &&
               card.status != WorkstationStatus::provisioning;
  return {card.id, displayName(card), quiet ? WorkspaceOption::Dot::quiet : WorkspaceOption::Dot::running,
          summary(running, counted - running)};
}

std::vector<WorkspaceOption> AppShell::options() const {
  std::vector<WorkspaceOption> out;
  const auto& list = cards();
  out.reserve(list.size());
  for (const auto& card : list) out.push_back(option(card));
  return out;
}

std::vector<OrgGroup> AppShell::groups() const {
  const auto& list = cards();
  const auto& orgList = orgs_->orgs.get();
  bool anyCardOrg = std::any_of(list.begin(), list.end(), [](const auto& c) { return c.org.has_value(); });
  // With no organization known from either source, all workspaces go into one group without id or
  // name.
  if (orgList.empty() && !anyCardOrg) return {OrgGroup{"", "", true, options()}};

  std::vector<OrgGroup> heads;
  // Keeps each organization to one group. The organization list goes first, so its name and role
  // win over those a card carries.
  std::set<std::string> seen;
  for (const auto& org : orgList)
    if (seen.insert(org.id).second) heads.push_back({org.id, org.name, org.role == OrgRole::owner, {}});
  for (const auto& card : list)
    if (card.org && seen.insert(card.org->id).second)
      heads.push_back({card.org->id, card.org->name, card.org->role == OrgRole::owner, {}});
  // Each card goes to its organization's group in one pass, in list order.
  std::map<std::string, std::size_t> headAt;
  for (std::size_t i = 0; i < heads.size(); ++i) headAt.emplace(heads[i].id, i);
  const auto& fallback = orgs_->defaultOrgId.get();
  for (const auto& card : list) {
    // A card without an organization joins the default one's group. It is left out when there is
    // no default, or when the default has no group.
    const std::string* org = card.org ? &card.org->id : fallback ? &*fallback : nullptr;
    if (!org) continue;
    if (auto head = headAt.find(*org); head != headAt.end())
      heads[head->second].workspaces.push_back(option(card));
  }
  return heads;
}

std::optional<SwitchRowLabel> AppShell::switchRow() const {
  auto org = currentOrg();
  if (auto card = active()) {
    auto shown = option(*card);
    return SwitchRowLabel{shown.name, org ? org->name : "", shown.dot};
  }
  if (org)
    return SwitchRowLabel{org->role == OrgRole::owner ? "No workspace yet" : "Nothing shared yet", org->name,
                          std::nullopt};
  return std::nullopt;
}

std::optional<ShownWorkspace> AppShell::shownKey() const {
  auto card = active();
  if (!card) return std::nullopt;
  // A card without an organization keeps an empty orgId and the owner role, so workspaceVanished()
  // does not take its disappearance for lost access.
  ShownWorkspace shown{card->id, displayName(*card), std::nullopt, "", OrgRole::owner};
  if (card->org) {
    shown.orgId = card->org->id;
    shown.orgName = card->org->name;
    shown.role = card->org->role;
  } else if (auto org = currentOrg()) {
    shown.orgName = org->name;
  }
  return shown;
}

// The organization has to move along with the workspace: currentOrgId() puts the selected
// organization first, and active() would pass over a workspace outside it.
void AppShell::selectWorkspace(const std::string& id) {
  accessLost = std::nullopt;
  workspaceId = id;
  for (const auto& card : cards())
    if (card.id == id) {
      auto org = card.org ? std::optional<std::string>(card.org->id) : orgs_->defaultOrgId.get();
      if (org) orgs_->setSelectedOrgId(org);
      break;
    }
}

// workspaceId stays as it is. active() shows the first workspace of the new organization, and
// finds the earlier choice again if the user switches back.
void AppShell::selectOrg(const std::string& id) {
  accessLost = std::nullopt;
  orgs_->setSelectedOrgId(id);
}

void AppShell::newWorkspace(const std::string& orgId) {
  accessLost = std::nullopt;
  if (!orgId.empty()) orgs_->setSelectedOrgId(orgId);
  model_->createError = std::nullopt;
  model_->createNameError = std::nullopt;
  selection = AppTab::workspace;
  showCreate = true;
}

Async<void> AppShell::workspaceVanished(ShownWorkspace shown) {
  auto orgs = orgs_;
  co_await orgs->load(auth);
  // An empty organization list proves a loss only when noOrganization confirms it; otherwise an
  // owner could be told of lost access merely because nothing was loaded.
  bool trusted = *orgs->noOrganization || !orgs->orgs->empty();
  bool gone = shown.orgId && trusted && !orgs->org(shown.orgId);
  // For a member, leaving the list is enough. Other roles see the page only if the organization
  // itself is gone.
  if (shown.role != OrgRole::member && !gone) co_return;
  accessLost = AccessLost{shown.name, shown.orgName};
  orgs->setSelectedOrgId(*orgs->defaultOrgId);
  workspaceId = std::nullopt;
}

std::vector<MachinesViewModel::WorkspaceRef> AppShell::loadedWorkspaces(const WorkstationsViewModel& model) {
  std::vector<MachinesViewModel::WorkspaceRef> out;
  if (const auto* cards = WorkstationsViewModel::cardsOf(model.state.get()))
    for (const auto& card : *cards) out.push_back({card.id, card.region});
  return out;
}

std::vector<MachinesViewModel::WorkspaceRef> AppShell::loadedWorkspaces() const {
  return loadedWorkspaces(*model_);
}

// Static, with shared pointers by value, so the coroutine keeps the models alive itself.
// Organizations and workspaces load side by side, and both must be done before the selection is
// settled and the machines are read.
Async<void> AppShell::firstLoad(std::shared_ptr<ShellSession> auth,
                                std::shared_ptr<WorkstationsViewModel> model,
                                std::shared_ptr<MachinesViewModel> machines,
                                std::shared_ptr<OrgsViewModel> orgs, platform::dispatch::MainExecutor& main,
                                std::function<void()> settleSelection) {
  if (!auth->isSignedIn()) co_return;
  // The callback holds the other models but not orgs, which would otherwise own itself through its
  // own member.
  orgs->onAccessChanged = [auth, model, machines] { return reloadLists(auth, model, machines); };
  CancelOnExit orgLoad{platform::dispatch::spawn(main.executor(), orgs->lifetime(), orgs->load(auth))};
  auto cards = co_await model->loadList(auth);
  co_await orgLoad.task.join();
  // The workspaces' details come beside the machines, so the page on screen waits for nobody else's.
  CancelOnExit details{cards ? platform::dispatch::spawn(main.executor(), model->lifetime(),
                                                         model->refreshDetails(auth, std::move(*cards)))
                             : platform::dispatch::Task{}};
  // The workspace the list puts on screen is chosen now, so the machines model reads it first.
  settleSelection();
  co_await machines->load(auth, loadedWorkspaces(*model));
  // Without this wait the guard's destructor would cancel the details still loading.
  if (details.task) co_await details.task.join();
}

Async<void> AppShell::reloadLists(std::shared_ptr<ShellSession> auth,
                                  std::shared_ptr<WorkstationsViewModel> model,
                                  std::shared_ptr<MachinesViewModel> machines) {
  co_await model->load(auth);
  // Without a loaded list the machines would be asked to load for no workspaces, so they are left
  // alone.
  if (WorkstationsViewModel::cardsOf(*model->state)) co_await machines->load(auth, loadedWorkspaces(*model));
}

// Takes the callable, not a running coroutine: a coroutine lambda reads its captures from the
// closure, which must live as long as the coroutine does.
void AppShell::spawn(std::function<Async<void>()> body) {
  platform::dispatch::spawn(services_.main->executor(), life_, std::move(body));
}

void AppShell::start() {
  if (started_) return;
  started_ = true;
  auto changed = [this, alive = platform::dispatch::LifetimeGuard(life_)] {
    if (alive.alive()) scheduleSync();
  };
  // The shell follows itself as well, because selection and workspaceId are its own values.
  for (ObservableObject* object :
       std::initializer_list<ObservableObject*>{this, model_.get(), machines_.get(), orgs_.get()})
    listening_.push_back(object->subscribe(changed));
  // The list is compared only after its model changed: with thousands of workspaces one comparison per
  // machine read costs more than the read.
  listening_.push_back(model_->subscribe([this] { listMayHaveChanged_ = true; }));
  noOrganizationToken_ = platform::foundation::NotificationCenter::defaultCenter().addObserver(
      quarroNoOrganization, [this, alive = platform::dispatch::LifetimeGuard(life_)](const auto&) {
        if (!alive.alive() || !auth->isSignedIn()) return;
        // Bounded: a reply that itself says "no organization" must not start an endless reload.
        platform::dispatch::spawn(
            services_.main->executor(), orgs_->lifetime(),
            [orgs = orgs_]() -> Async<void> { co_await orgs->reloadForNoOrganization(); });
      });

  // The values seen are recorded before the first sync(), so the starting state is not mistaken
  // for a change. lastShown has to be set before listChanged(), which reads it.
  lastShown = shownKey();
  seenShown_ = lastShown;
  machines_->show(lastShown ? std::optional<std::string>(lastShown->id) : std::nullopt);
  seenList_ = model_->state.get();
  listChanged(*seenList_);
  seenCreated_ = model_->lastCreatedID.get();
  seenNoOrganization_ = orgs_->noOrganization.get();
  seenSelection_ = selection.get();
  firstLoad_ = platform::dispatch::spawn(
      services_.main->executor(), life_,
      firstLoad(auth, model_, machines_, orgs_, *services_.main, [this] { sync(); }));
  reportScreen();
  seenScreen_ = analyticsScreen();
}

void AppShell::stop() {
  if (!started_) return;
  // Cleared first, so a sync() already posted finds the shell stopped and does nothing.
  started_ = false;
  listening_.clear();
  if (noOrganizationToken_)
    platform::foundation::NotificationCenter::defaultCenter().removeObserver(noOrganizationToken_);
  noOrganizationToken_ = {};
  firstLoad_.cancel();
  model_->stopWatches();
  machines_->stop();
  applications_->stop();
}

// Gathers changes: three in one turn post a single sync(), which runs after them and sees their
// combined result.
void AppShell::scheduleSync() {
  if (syncPosted_ || !started_) return;
  syncPosted_ = true;
  boost::asio::post(platform::dispatch::guardedExecutor(services_.main->executor(), life_),
                    [this] { sync(); });
}

void AppShell::sync() {
  // Cleared before the started_ check, since a flag left set after stop() would block posting
  // after a restart. It also lets changes made below post another round.
  syncPosted_ = false;
  if (!started_) return;
  if (const auto& state = model_->state.get(); listMayHaveChanged_ && state != seenList_) {
    seenList_ = state;
    listChanged(state);
  }
  listMayHaveChanged_ = false;
  // Must come after listChanged(), which compares the new list with the old lastShown. Updated
  // earlier, lastShown would already name the next workspace and the loss would go unnoticed.
  if (auto shown = shownKey(); shown != seenShown_) {
    seenShown_ = shown;
    lastShown = shown;
    machines_->show(shown ? std::optional<std::string>(shown->id) : std::nullopt);
  }
  if (const auto& created = model_->lastCreatedID.get(); created != seenCreated_) {
    seenCreated_ = created;
    if (created) selectWorkspace(*created);
  }
  if (bool none = orgs_->noOrganization.get(); none != seenNoOrganization_) {
    seenNoOrganization_ = none;
    if (none) settleNoOrganizationSelection();
  }
  if (auto tab = selection.get(); tab != seenSelection_) {
    seenSelection_ = tab;
    if (orgs_->noOrganization.get()) settleNoOrganizationSelection();
  }
  if (auto screen = analyticsScreen(); screen != seenScreen_) {
    seenScreen_ = screen;
    reportScreen();
  }
}

bool AppShell::scenePhaseChanged(platform::ui::ScenePhase phase) {
  if (phase != platform::ui::ScenePhase::active || !auth->isSignedIn()) return false;
  auto now = clock_->now();
  // With a refresh at 100 s, a return at 110 s is still refused and one at 111 s reloads. The time
  // is noted before loading, so a failed refresh counts as well.
  if (lastForegroundRefresh && now - *lastForegroundRefresh <= foregroundPause) return false;
  lastForegroundRefresh = now;
  spawn([auth = auth, orgs = orgs_, model = model_, machines = machines_]() -> Async<void> {
    co_await orgs->load(auth);
    co_await model->load(auth);
    co_await machines->load(auth, loadedWorkspaces(*model));
  });
  return true;
}

void AppShell::listChanged(const ViewState& state) {
  // These states say nothing about which workspaces exist. Read as an empty list, they would clear
  // the choice and look like lost access.
  if (state.isNotLoaded() || state.isLoading() || state.errorAs<WorkstationsViewModel::Error>()) return;
  if (state.errorAs<WorkstationsViewModel::SessionExpired>()) {
    services_.removeAllFiles();
    return;
  }
  static const Cards none;
  const Cards* cards = WorkstationsViewModel::cardsOf(state);
  const Cards& list = cards ? *cards : none;
  if (cards) services_.reconcileFiles(list, auth);

  std::vector<MachinesViewModel::Holds> holds;
  for (const auto& card : list) holds.push_back({card.id, card.region, card.machineHolds});
  // The list was read from the default region's API base.
  machines_->noteHolds(holds, services_.machines.clients.baseUrl(std::nullopt));

  if (lastShown) {
    bool listed = std::any_of(list.begin(), list.end(), [&](const auto& c) { return c.id == lastShown->id; });
    // A workspace this user deleted is expected to be missing, so it raises no alarm.
    if (!listed && !model_->deletedIDs.contains(lastShown->id)) {
      auto shown = *lastShown;
      // Cleared before the check is spawned, so the next list does not start a second one for the
      // same loss.
      lastShown = std::nullopt;
      spawn([this, shown]() -> Async<void> { co_await workspaceVanished(shown); });
    }
  }

  std::set<std::string> listedOrgs;
  for (const auto& org : orgs_->orgs.get()) listedOrgs.insert(org.id);
  for (const auto& card : list)
    if (card.org && !listedOrgs.contains(card.org->id)) {
      // One unlisted organization is enough to read them all again, hence the break. Before the
      // list has left its not-loaded state, no extra load is started.
      if (!orgs_->listState->isNotLoaded())
        spawn([auth = auth, orgs = orgs_]() -> Async<void> { co_await orgs->load(auth); });
      break;
    }

  if (list.empty()) {
    workspaceId = std::nullopt;
  } else {
    const auto& chosen = workspaceId.get();
    // A choice still listed is kept, otherwise the first card takes over: with "w2" and "w5"
    // listed, "w5" stays and "w1" becomes "w2".
    bool kept =
        chosen && std::any_of(list.begin(), list.end(), [&](const auto& c) { return c.id == *chosen; });
    if (!kept) workspaceId = list.front().id;
  }
}

void AppShell::settleNoOrganizationSelection() {
  auto tab = selection.get();
  if (tab != AppTab::workspace && tab != AppTab::settings) selection = AppTab::workspace;
}

std::optional<std::string> AppShell::analyticsScreen(AppTab tab, const ViewState& state) {
  if (!isWorkspacePage(tab)) return std::string(rawValue(tab));
  // Whether the page or "no_workspace" is showing is not known yet, so nothing is reported until
  // the list settles.
  if (state.isNotLoaded() || state.isLoading()) return std::nullopt;
  if (state.value() && state.value()->empty()) return std::string("no_workspace");
  return std::string(rawValue(tab));
}

std::optional<std::string> AppShell::analyticsScreen() const {
  return analyticsScreen(selection.get(), model_->state.get());
}

void AppShell::reportScreen() {
  auto name = analyticsScreen();
  // The comparison is with the last name reported, not the last one seen, so a page that passes
  // through loading and comes back is reported once.
  if (!name || name == reportedScreen) return;
  reportedScreen = name;
  services_.track("screen_open", {{"screen", *name}});
}

void AppShell::newOrganization() {
  orgs_->createError = std::nullopt;
  newOrg = NewOrgRequest{platform::foundation::Uuid::random().uuidString()};
}

void AppShell::orgNameChanged() {
  if (orgs_->createError.get()) orgs_->createError = std::nullopt;
}

void AppShell::createOrg(std::string name, bool fromDialog) {
  spawn([this, name = std::move(name), fromDialog]() -> Async<void> {
    auto orgs = orgs_;
    // On failure the dialog, the access-lost page and the selection all stay as they were.
    if (!co_await orgs->createOrg(name)) co_return;
    if (fromDialog) newOrg = std::nullopt;
    accessLost = std::nullopt;
    selection = AppTab::workspace;
  });
}

}  // namespace quarro::app
