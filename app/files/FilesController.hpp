// The app's one owner of its file-provider domains: one domain per running workspace the user can use, its
// configuration file in the extension's container, a change watcher while it runs, the working set signalled
// every 15 s, and the workspace list read every 30 s. Main thread; file and domain work runs on its own
// serial queue.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FilesChangeWatcher.hpp"
#include "FilesDomainConfig.hpp"
#include "FilesDomainConfigStore.hpp"
#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/dispatch/Clock.hpp"
#include "quarro/platform/dispatch/Lifetime.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/SerialQueue.hpp"
#include "quarro/platform/dispatch/Task.hpp"
#include "quarro/platform/dispatch/Timer.hpp"
#include "quarro/platform/fileprovider/Domain.hpp"
#include "quarro/platform/ui/DesktopOpener.hpp"

#include "files/FilesDomains.hpp"
#include "models/ServiceRef.hpp"
#include "orchestrator/OrchestratorClients.hpp"
#include "orchestrator/SignedInSession.hpp"
#include "workspaces/WorkstationCardData.hpp"

namespace quarro::app {

class FilesController {
 public:
  template <class T>
  using Async = platform::dispatch::Async<T>;
  using Cards = std::vector<WorkstationCardData>;
  using Session = std::shared_ptr<SignedInSession>;

  // What a controller without a workspace list reads: nothing.
  static Async<std::optional<Cards>> noWorkstations(Session);
  static Async<std::optional<bridge::FilesDomainConfig>> noConfig(WorkstationCardData, Session);

  // Every member has a default: the app's own for the executor, clock, domains, files and file manager;
  // the parts that need the workspace list do nothing until `standardServices` gives them one.
  struct Services {
    ServiceRef<platform::dispatch::MainExecutor> main = platform::dispatch::MainExecutor::shared();
    ServiceRef<platform::dispatch::Clock> clock = platform::dispatch::Clock::system();
    std::shared_ptr<FilesDomains> domains = FilesDomains::system();
    std::function<bool()> isSignedIn = [] { return false; };
    // The workspace list; nothing when the read failed (the reason goes to the log).
    std::function<Async<std::optional<Cards>>(Session)> listWorkstations = noWorkstations;
    // A running workspace's configuration; nothing when any piece is missing.
    std::function<Async<std::optional<bridge::FilesDomainConfig>>(WorkstationCardData, Session)> makeConfig =
        noConfig;
    // Where a domain's configuration file lives.
    std::function<std::filesystem::path(const std::string& id)> configUrl = [](const std::string& id) {
      return bridge::FilesDomainConfigStore::appSideConfigUrl(id);
    };
    std::function<std::shared_ptr<bridge::FilesChangeWatcher>(bridge::FilesDomainConfig, std::string id,
                                                              std::shared_ptr<bridge::FilesWorkingSetSignal>)>
        makeWatcher = [](bridge::FilesDomainConfig config, std::string id,
                         std::shared_ptr<bridge::FilesWorkingSetSignal> signal) {
          return bridge::FilesChangeWatcher::make(std::move(config), std::move(id), std::move(signal));
        };
    // Shows a folder in the file manager.
    std::function<void(const std::filesystem::path&)> showInFileManager =
        [](const std::filesystem::path& folder) {
          platform::ui::systemDesktopOpener()->showInFileManager(folder);
        };
  };

  static constexpr platform::dispatch::Clock::Duration signalInterval = std::chrono::seconds{15};
  static constexpr platform::dispatch::Clock::Duration listInterval = std::chrono::seconds{30};

  // The app's: the system's domains, the list and pairing targets read through `clients`, the app's host
  // identity and paired hosts, and the desktop's file manager.
  static Services standardServices(std::function<bool()> isSignedIn, OrchestratorClients clients = {});

  explicit FilesController(Services services);
  ~FilesController();
  FilesController(const FilesController&) = delete;
  FilesController& operator=(const FilesController&) = delete;

  // Learns the domains left registered by an earlier run.
  Async<void> refreshDomains();
  // Keeps the session, starts the list timer and reads the list once.
  void start(Session auth);
  // Brings domains, watchers and timers in line with the listed workspaces.
  void reconcile(const Cards& cards, Session auth);
  // Removes every domain, file, watcher and timer, and discards attaches still under way.
  void removeAll();
  // Shows the domain's folder in the file manager; does nothing on any failure.
  Async<void> reveal(std::string id);
  // Reads the list and reconciles with it; does nothing while nobody is signed in.
  Async<void> refresh();

  const std::set<std::string>& attachedIds() const { return attachedIds_; }
  const std::set<std::string>& inFlight() const { return inFlight_; }
  const std::set<std::string>& runningIds() const { return runningIds_; }
  const std::map<std::string, platform::fileprovider::Domain>& domains() const { return domains_; }
  const std::map<std::string, std::shared_ptr<bridge::FilesChangeWatcher>>& watchers() const {
    return watchers_;
  }
  // Spawn this controller's coroutines with it: a task does not run on once the controller is gone.
  const platform::dispatch::Lifetime& lifetime() const { return life_; }
  bool isSignalling() const { return pollTimer_.isValid(); }
  bool isListing() const { return listTimer_.isValid(); }

 private:
  Async<void> attach(WorkstationCardData card, Session auth);
  Async<void> revealNow(std::string id);
  void eject(const std::string& id);
  void syncWatcher(const std::string& id, const bridge::FilesDomainConfig& config);
  void stopWatchers(const std::set<std::string>& keeping);
  void updateChangePolling();
  void startListPolling();
  void signalChanges();
  template <class F>
  auto onIo(const F& work) -> Async<decltype(work())>;

  Services services_;
  std::shared_ptr<bridge::FilesWorkingSetSignal> signal_;
  std::set<std::string> attachedIds_;
  std::set<std::string> inFlight_;
  std::map<std::string, platform::fileprovider::Domain> domains_;
  std::set<std::string> runningIds_;
  platform::dispatch::Timer pollTimer_;
  platform::dispatch::Timer listTimer_;
  Session auth_;
  std::map<std::string, std::shared_ptr<bridge::FilesChangeWatcher>> watchers_;
  std::map<std::string, platform::dispatch::Task> attaches_;
  // Raised by removeAll(): an attach begun before it changes nothing afterwards, on disk or in the system.
  std::shared_ptr<std::atomic<unsigned>> epoch_ = std::make_shared<std::atomic<unsigned>>(0);
  platform::dispatch::Lifetime life_;
  platform::dispatch::SerialQueue io_{"app.quarro.files.io"};
};

}  // namespace quarro::app
