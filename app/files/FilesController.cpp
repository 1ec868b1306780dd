/*
 * Keeps registered domains, configuration files and change watchers in step with the workspace
 * list. start() and the list timer lead to refresh(), which hands the list to reconcile(); that
 * ejects unlisted workspaces and starts an attach() for running ones. Attaching writes the
 * configuration, registers the domain and then starts a watcher. The maps change between awaits,
 * while blocking work queues on io_ in order, so a deletion queued after a save wins. A shared
 * epoch counter, raised by removeAll() and the destructor, tells older work to stop.
 */
#include "files/FilesController.hpp"

#include <utility>

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include "quarro/platform/log/Logger.hpp"

#include "FilesDomainConfigStore.hpp"

namespace quarro::app {

namespace {

namespace fp = platform::fileprovider;
using platform::dispatch::Async;

const platform::log::Logger& logger() {
  static const platform::log::Logger log("app.quarro", "files");
  return log;
}

// Lets watchers signal through the domain service without knowing the controller; the shared
// reference keeps the service alive for as long as a watcher holds the signal.
class DomainsSignal : public bridge::FilesWorkingSetSignal {
 public:
  explicit DomainsSignal(std::shared_ptr<FilesDomains> domains) : domains_(std::move(domains)) {}
  void signalWorkingSet(const std::string& domainIdentifier) override {
    domains_->signalWorkingSet(domainIdentifier);
  }

 private:
  std::shared_ptr<FilesDomains> domains_;
};

}  // namespace

FilesController::Async<std::optional<FilesController::Cards>> FilesController::noWorkstations(Session) {
  co_return std::nullopt;
}

FilesController::Async<std::optional<bridge::FilesDomainConfig>> FilesController::noConfig(
    WorkstationCardData, Session) {
  co_return std::nullopt;
}

// The signal reads services_ after the parameter was moved into it, which relies on services_
// being declared before signal_.
FilesController::FilesController(Services services)
    : services_(std::move(services)), signal_(std::make_shared<DomainsSignal>(services_.domains)) {}

// Raising the epoch makes queued saves and adds that have not begun do nothing. Unlike
// removeAll(), this leaves registered domains and their files in place for the next run.
FilesController::~FilesController() {
  epoch_->fetch_add(1);
  for (auto& [id, task] : attaches_) task.cancel();
  for (auto& [id, watcher] : watchers_) watcher->stop();
}

// Runs blocking work on the serial queue and suspends the caller until its result is back. The
// work must return a value, which is why jobs with nothing to report return 0.
template <class F>
auto FilesController::onIo(const F& work) -> Async<decltype(work())> {
  using T = decltype(work());
  return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(T)>(
      [this](auto handler, F work) {
        // The completion handler can only be moved, so it sits behind a shared pointer that the
        // queued closures can copy.
        auto held = std::make_shared<decltype(handler)>(std::move(handler));
        auto job = std::make_shared<F>(std::move(work));
        io_.async([held, job] {
          auto result = std::make_shared<T>((*job)());
          auto executor = boost::asio::get_associated_executor(*held);
          // Posting to the handler's own executor resumes the coroutine there; calling it directly
          // would continue controller code on the queue's thread.
          boost::asio::post(executor, [held, result] { std::move (*held)(std::move(*result)); });
        });
      },
      boost::asio::use_awaitable, F(work));
}

// Until this has run, reconcile() cannot eject a leftover domain, because it looks only at
// recorded ids. Found domains are merged in, so an empty answer forgets nothing.
Async<void> FilesController::refreshDomains() {
  auto list = [domains = services_.domains] { return domains->domains(); };
  auto found = co_await onIo(list);
  for (auto& domain : found) {
    domains_[domain.identifier] = domain;
    attachedIds_.insert(domain.identifier);
  }
}

void FilesController::start(Session auth) {
  auth_ = std::move(auth);
  startListPolling();
  platform::dispatch::spawn(services_.main->executor(), life_,
                            [this]() -> Async<void> { co_await refresh(); });
}

Async<void> FilesController::refresh() {
  if (!auth_ || !services_.isSignedIn || !services_.isSignedIn()) co_return;
  auto auth = auth_;
  auto cards = co_await services_.listWorkstations(auth);
  // A failed read must not pass for an empty list, which would eject every attached domain.
  if (!cards) co_return;
  logger().debug("files: list has {} workstations", cards->size());
  // A sign-out while the list was read: the list belongs to nobody now.
  if (auth_ != auth) co_return;
  reconcile(*cards, auth);
}

// A listed workspace that is not running keeps its domain and loses only its watcher. With A
// running, B stopped, and B and C attached, C is ejected, B stays and A gets an attach.
void FilesController::reconcile(const Cards& cards, Session auth) {
  auth_ = auth;
  std::set<std::string> listed, running;
  for (auto& card : cards) {
    listed.insert(card.id);
    if (card.status == WorkstationStatus::running) running.insert(card.id);
  }
  // Iterates over a copy because eject() erases from attachedIds_.
  for (auto id : std::set<std::string>(attachedIds_))
    if (!listed.contains(id)) eject(id);
  for (auto& card : cards) {
    // Workspaces already attached go through attach() again, which picks up a changed
    // configuration; the in-flight check keeps a slow attach from being started twice.
    if (card.status != WorkstationStatus::running || inFlight_.contains(card.id)) continue;
    inFlight_.insert(card.id);
    attaches_[card.id] = platform::dispatch::spawn(
        services_.main->executor(), life_, [this, card, auth, epoch = epoch_->load()]() -> Async<void> {
          co_await attach(card, auth);
          // After removeAll() the entries under this id may belong to a newer attach, so an older
          // task leaves them alone.
          if (epoch_->load() != epoch) co_return;
          inFlight_.erase(card.id);
          attaches_.erase(card.id);
        });
  }
  // Attaches started above consult this set in syncWatcher(), so one that finishes after its
  // workspace stopped starts no watcher.
  runningIds_ = running;
  stopWatchers(runningIds_);
  updateChangePolling();
  startListPolling();
}

// Each await can let removeAll() run, so current() is checked before the results are used. The
// counter is held through a shared pointer so that queued jobs can read it without the controller.
Async<void> FilesController::attach(WorkstationCardData card, Session auth) {
  auto epoch = epoch_;
  const unsigned begun = epoch->load();
  auto current = [&] { return epoch->load() == begun; };

  auto config = co_await services_.makeConfig(card, auth);
  if (!current() || !config) co_return;
  auto url = services_.configUrl(card.id);
  auto load = [url] { return bridge::FilesDomainConfigStore::load(url); };
  auto stored = co_await onIo(load);
  if (!current()) co_return;
  const bool changed = !stored || *stored != *config;
  if (changed) {
    // Checked again on the queue: a removeAll() that ran meanwhile has deleted the file, which stays deleted.
    auto save = [url, cfg = *config, epoch, begun] {
      if (epoch->load() == begun) (void)bridge::FilesDomainConfigStore::save(cfg, url);
      return 0;
    };
    co_await onIo(save);
    if (!current()) co_return;
  }
  // Only an unchanged display name takes this short path. A rename from "Dev" to "Build" falls
  // through to addDomain(), which replaces the domain of the same identifier.
  auto known = domains_.find(card.id);
  if (attachedIds_.contains(card.id) && known != domains_.end() &&
      known->second.displayName == config->displayName) {
    if (changed) io_.async([domains = services_.domains, id = card.id] { domains->signalWorkingSet(id); });
    syncWatcher(card.id, *config);
    co_return;
  }
  fp::Domain domain{card.id, config->displayName};
  auto add = [domains = services_.domains, domain, epoch, begun] {
    return epoch->load() == begun && domains->addDomain(domain);
  };
  const bool added = co_await onIo(add);
  if (!current()) {
    // The domain went in after everything was removed: take it out again.
    auto takeOut = [domains = services_.domains, id = card.id] {
      domains->removeDomain(id);
      return 0;
    };
    if (added) co_await onIo(takeOut);
    co_return;
  }
  // A refused add records nothing, so a new workspace gets no watcher and a later reconcile tries
  // again while it runs.
  if (added) {
    domains_[card.id] = domain;
    attachedIds_.insert(card.id);
  }
  syncWatcher(card.id, *config);
}

void FilesController::eject(const std::string& id) {
  if (auto w = watchers_.find(id); w != watchers_.end()) {
    w->second->stop();
    watchers_.erase(w);
  }
  // Read before the erase, because the queued job needs to know whether there was a domain to
  // remove. The configuration file is removed either way.
  const bool known = domains_.contains(id);
  domains_.erase(id);
  attachedIds_.erase(id);
  auto url = services_.configUrl(id);
  io_.async([domains = services_.domains, id, known, url] {
    if (known) domains->removeDomain(id);
    bridge::FilesDomainConfigStore::remove(url);
  });
}

// A watcher exists only for a recorded domain whose workspace runs. One that matches the
// configuration is kept; otherwise it is stopped before its replacement starts.
void FilesController::syncWatcher(const std::string& id, const bridge::FilesDomainConfig& config) {
  auto existing = watchers_.find(id);
  if (domains_.contains(id) && runningIds_.contains(id)) {
    if (existing != watchers_.end() && existing->second->matches(config)) return;
    if (existing != watchers_.end()) existing->second->stop();
    auto watcher = services_.makeWatcher(config, id, signal_);
    watchers_[id] = watcher;
    watcher->start();
    return;
  }
  if (existing != watchers_.end()) {
    existing->second->stop();
    watchers_.erase(existing);
  }
}

void FilesController::stopWatchers(const std::set<std::string>& keeping) {
  for (auto it = watchers_.begin(); it != watchers_.end();) {
    if (keeping.contains(it->first)) {
      ++it;
      continue;
    }
    it->second->stop();
    it = watchers_.erase(it);
  }
}

void FilesController::updateChangePolling() {
  if (runningIds_.empty()) {
    pollTimer_.invalidate();
    return;
  }
  // A running timer is left alone, since restarting it at each reconcile would put off the next
  // signal.
  if (pollTimer_.isValid()) return;
  // The timers are members: they stop with the controller.
  pollTimer_ = platform::dispatch::Timer::repeating(services_.main->executor(), *services_.clock,
                                                    signalInterval, [this] { signalChanges(); });
}

void FilesController::startListPolling() {
  // Both start() and reconcile() call this, so a valid timer is kept, and without a session there
  // is no list to read.
  if (listTimer_.isValid() || !auth_) return;
  listTimer_ = platform::dispatch::Timer::repeating(
      services_.main->executor(), *services_.clock, listInterval, [this] {
        platform::dispatch::spawn(services_.main->executor(), life_,
                                  [this]() -> Async<void> { co_await refresh(); });
      });
}

void FilesController::signalChanges() {
  std::vector<std::string> ids;
  for (auto& id : runningIds_)
    if (domains_.contains(id)) ids.push_back(id);
  if (ids.empty()) return;
  // The job carries copies of the ids and the service, so it reads no controller state from the
  // queue.
  io_.async([domains = services_.domains, ids] {
    for (auto& id : ids) domains->signalWorkingSet(id);
  });
}

void FilesController::removeAll() {
  // Raised first, so attaches under way see the change before their records are cleared.
  epoch_->fetch_add(1);
  for (auto& [id, task] : attaches_) task.cancel();
  attaches_.clear();
  // An attach under way may have written its file before its domain was recorded.
  for (auto& id : inFlight_)
    if (!attachedIds_.contains(id))
      io_.async([url = services_.configUrl(id)] { bridge::FilesDomainConfigStore::remove(url); });
  inFlight_.clear();
  for (auto& [id, watcher] : watchers_) watcher->stop();
  watchers_.clear();
  for (auto id : std::set<std::string>(attachedIds_)) eject(id);
  runningIds_.clear();
  // Dropping the session also makes a refresh() still waiting for its list discard the answer.
  auth_.reset();
  listTimer_.invalidate();
  // With runningIds_ already empty, this call stops the signal timer.
  updateChangePolling();
}

Async<void> FilesController::reveal(std::string id) {
  // Awaited by tasks that do not hold this controller's lifetime: the work is a task of its own that does,
  // and nothing here touches the controller after it.
  co_await platform::dispatch::spawn(services_.main->executor(), life_, revealNow(std::move(id))).join();
}

Async<void> FilesController::revealNow(std::string id) {
  // Asks the system first, so a domain from an earlier run can be shown before any list was read.
  co_await refreshDomains();
  if (!domains_.contains(id)) co_return;
  auto find = [domains = services_.domains, id] { return domains->userVisibleUrl(id); };
  auto url = co_await onIo(find);
  if (!url || !services_.showInFileManager) co_return;
  services_.showInFileManager(*url);
}

}  // namespace quarro::app
