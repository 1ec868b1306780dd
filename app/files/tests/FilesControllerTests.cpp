// The files controller against a recording file-provider manager, configuration files in a scratch folder and
// real change watchers, on a main executor and a virtual clock of the test's own.
#include "files/FilesController.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/VirtualClock.hpp"
#include "quarro/testing/TempDir.hpp"

#include "FilesDomainConfigStore.hpp"

namespace quarro::app {
namespace {

using namespace std::chrono_literals;
using platform::dispatch::Async;
namespace fp = platform::fileprovider;
using bridge::FilesDomainConfig;
using bridge::FilesDomainConfigStore;

class RecordingDomains : public FilesDomains {
 public:
  std::vector<fp::Domain> domains() override {
    std::lock_guard lock(mutex_);
    std::vector<fp::Domain> out;
    for (auto& [id, d] : registered) out.push_back(d);
    return out;
  }
  bool addDomain(const fp::Domain& domain) override {
    std::lock_guard lock(mutex_);
    calls.push_back("add " + domain.identifier + " " + domain.displayName);
    if (refuseAdd) return false;
    registered[domain.identifier] = domain;
    return true;
  }
  void removeDomain(const std::string& identifier) override {
    std::lock_guard lock(mutex_);
    calls.push_back("remove " + identifier);
    registered.erase(identifier);
  }
  void signalWorkingSet(const std::string& identifier) override {
    std::lock_guard lock(mutex_);
    calls.push_back("signal " + identifier);
  }
  std::optional<std::filesystem::path> userVisibleUrl(const std::string& identifier) override {
    std::lock_guard lock(mutex_);
    if (!registered.contains(identifier)) return std::nullopt;
    return "/mnt/" + identifier;
  }

  std::vector<std::string> takeCalls() {
    std::lock_guard lock(mutex_);
    return std::exchange(calls, {});
  }
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex_);
    return calls;
  }

  std::mutex mutex_;
  std::map<std::string, fp::Domain> registered;
  std::vector<std::string> calls;
  bool refuseAdd = false;
};

class TestSession : public SignedInSession {
 public:
  Async<std::optional<std::string>> validAccessToken() override { co_return "tok"; }
};

WorkstationCardData card(std::string id, WorkstationStatus status,
                         std::optional<std::string> name = "Render") {
  WorkstationCardData c;
  c.id = std::move(id);
  c.status = status;
  c.name = std::move(name);
  return c;
}

class FilesControllerTest : public ::testing::Test {
 protected:
  FilesControllerTest() : clock([this] { main.poll(); }) {
    FilesController::Services s;
    s.main = main;
    s.clock = clock;
    s.domains = domains;
    s.isSignedIn = [this] { return signedIn; };
    s.listWorkstations = [this](FilesController::Session) -> Async<std::optional<FilesController::Cards>> {
      ++listReads;
      co_return list;
    };
    s.makeConfig = [this](WorkstationCardData c,
                          FilesController::Session) -> Async<std::optional<FilesDomainConfig>> {
      ++configReads[c.id];
      if (configDelay > 0s) co_await clock.sleepFor(configDelay);
      if (noConfig.contains(c.id)) co_return std::nullopt;
      // An empty pin keeps the real watchers from contacting any host.
      co_return FilesDomainConfig{"10.0.0." + c.id, 8443,   c.name.value_or("Workspace"), {},
                                  "CERT\n",         "KEY\n"};
    };
    s.configUrl = [this](const std::string& id) { return FilesDomainConfigStore::configUrl(dir.path(), id); };
    s.showInFileManager = [this](const std::filesystem::path& p) { shown.push_back(p); };
    controller = std::make_unique<FilesController>(std::move(s));
  }

  bool drive(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      main.runUntil(std::chrono::steady_clock::now() + 5ms);
    }
    main.poll();
    return true;
  }
  // Reconciles and waits for the attaches it started.
  void reconcile(const FilesController::Cards& cards) {
    controller->reconcile(cards, session);
    ASSERT_TRUE(drive([&] { return controller->inFlight().empty(); }));
  }
  std::filesystem::path file(const std::string& id) {
    return FilesDomainConfigStore::configUrl(dir.path(), id);
  }
  bool eventually(const std::function<bool()>& p) { return drive(p, 3s); }

  platform::dispatch::MainExecutor main;
  platform::dispatch::VirtualClock clock;
  testing::TempDir dir{"quarro-files"};
  std::shared_ptr<RecordingDomains> domains = std::make_shared<RecordingDomains>();
  std::shared_ptr<SignedInSession> session = std::make_shared<TestSession>();
  bool signedIn = true;
  std::optional<FilesController::Cards> list;
  int listReads = 0;
  std::map<std::string, int> configReads;
  std::set<std::string> noConfig;
  platform::dispatch::Clock::Duration configDelay = 0s;
  std::vector<std::filesystem::path> shown;
  std::unique_ptr<FilesController> controller;
};

TEST_F(FilesControllerTest, RunningWorkspaceGetsDomainOwnerOnlyFileAndWatcher) {
  reconcile({card("ws-1", WorkstationStatus::running), card("ws-2", WorkstationStatus::paused)});
  EXPECT_EQ(domains->takeCalls(), std::vector<std::string>{"add ws-1 Render"});
  EXPECT_EQ(controller->attachedIds(), std::set<std::string>{"ws-1"});
  auto stored = FilesDomainConfigStore::load(file("ws-1"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->host, "10.0.0.ws-1");
  struct stat st {};
  ASSERT_EQ(::stat(file("ws-1").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(controller->watchers().contains("ws-1"));
  EXPECT_TRUE(controller->watchers().at("ws-1")->matches(*stored));
  EXPECT_FALSE(std::filesystem::exists(file("ws-2")));
  EXPECT_TRUE(controller->isSignalling());
  EXPECT_TRUE(controller->isListing());
}

TEST_F(FilesControllerTest, WorkspaceStatesOverTime) {
  // Each step: the list, then the domains recorded, files on disk, watchers and whether the 15 s signal runs.
  struct Step {
    const char* what;
    FilesController::Cards cards;
    std::set<std::string> attached, files, watched;
    bool signalling;
  };
  const std::vector<Step> steps = {
      {"two run",
       {card("a", WorkstationStatus::running), card("b", WorkstationStatus::running)},
       {"a", "b"},
       {"a", "b"},
       {"a", "b"},
       true},
      {"b pauses",
       {card("a", WorkstationStatus::running), card("b", WorkstationStatus::paused)},
       {"a", "b"},
       {"a", "b"},
       {"a"},
       true},
      {"a pauses too",
       {card("a", WorkstationStatus::paused), card("b", WorkstationStatus::paused)},
       {"a", "b"},
       {"a", "b"},
       {},
       false},
      {"b is deleted", {card("a", WorkstationStatus::provisioning)}, {"a"}, {"a"}, {}, false},
      {"a runs again", {card("a", WorkstationStatus::running)}, {"a"}, {"a"}, {"a"}, true},
      {"empty list", {}, {}, {}, {}, false},
  };
  for (auto& step : steps) {
    SCOPED_TRACE(step.what);
    reconcile(step.cards);
    EXPECT_EQ(controller->attachedIds(), step.attached);
    std::set<std::string> watched;
    for (auto& [id, w] : controller->watchers()) watched.insert(id);
    EXPECT_EQ(watched, step.watched);
    EXPECT_EQ(controller->isSignalling(), step.signalling);
    EXPECT_TRUE(eventually([&] {
      for (auto id : {"a", "b"})
        if (std::filesystem::exists(file(id)) != step.files.contains(id)) return false;
      return true;
    }));
  }
  EXPECT_EQ(domains->registered.size(), 0u);
}

TEST_F(FilesControllerTest, UnchangedConfigurationWritesAddsAndSignalsNothing) {
  reconcile({card("ws-1", WorkstationStatus::running)});
  auto watcher = controller->watchers().at("ws-1");
  auto written = std::filesystem::last_write_time(file("ws-1"));
  domains->takeCalls();
  std::this_thread::sleep_for(20ms);
  reconcile({card("ws-1", WorkstationStatus::running)});
  EXPECT_EQ(configReads["ws-1"], 2);
  EXPECT_EQ(domains->takeCalls(), std::vector<std::string>{});
  EXPECT_EQ(std::filesystem::last_write_time(file("ws-1")), written);
  EXPECT_EQ(controller->watchers().at("ws-1"), watcher);
}

TEST_F(FilesControllerTest, NewNameAddsDomainAgainRewritesFileAndReplacesWatcher) {
  reconcile({card("ws-1", WorkstationStatus::running)});
  auto watcher = controller->watchers().at("ws-1");
  domains->takeCalls();
  reconcile({card("ws-1", WorkstationStatus::running, std::nullopt)});
  EXPECT_EQ(domains->takeCalls(), std::vector<std::string>{"add ws-1 Workspace"});
  EXPECT_EQ(FilesDomainConfigStore::load(file("ws-1"))->displayName, "Workspace");
  EXPECT_NE(controller->watchers().at("ws-1"), watcher);
  EXPECT_EQ(controller->domains().at("ws-1").displayName, "Workspace");
}

TEST_F(FilesControllerTest, ChangedConfigurationUnderSameNameIsSavedAndSignalled) {
  reconcile({card("ws-1", WorkstationStatus::running)});
  domains->takeCalls();
  std::filesystem::remove(file("ws-1"));  // as after a failed save: the stored file differs
  reconcile({card("ws-1", WorkstationStatus::running)});
  EXPECT_TRUE(eventually([&] { return domains->snapshot() == std::vector<std::string>{"signal ws-1"}; }));
  EXPECT_TRUE(FilesDomainConfigStore::load(file("ws-1")));
}

TEST_F(FilesControllerTest, MissingPiecesOrRefusedDomainLeaveNothingBehind) {
  noConfig.insert("ws-1");
  reconcile({card("ws-1", WorkstationStatus::running)});
  EXPECT_TRUE(controller->attachedIds().empty());
  EXPECT_FALSE(std::filesystem::exists(file("ws-1")));
  EXPECT_TRUE(domains->takeCalls().empty());

  noConfig.clear();
  domains->refuseAdd = true;
  reconcile({card("ws-1", WorkstationStatus::running)});
  EXPECT_EQ(domains->takeCalls(), std::vector<std::string>{"add ws-1 Render"});
  EXPECT_TRUE(controller->attachedIds().empty());
  EXPECT_TRUE(controller->watchers().empty());
}

TEST_F(FilesControllerTest, ReconcileWhileAttachWaitsStartsNoSecondAttach) {
  configDelay = 10s;
  controller->reconcile({card("ws-1", WorkstationStatus::running)}, session);
  main.poll();
  controller->reconcile({card("ws-1", WorkstationStatus::running)}, session);
  main.poll();
  EXPECT_EQ(controller->inFlight(), std::set<std::string>{"ws-1"});
  clock.advance(10s);
  ASSERT_TRUE(drive([&] { return controller->inFlight().empty(); }));
  EXPECT_EQ(configReads["ws-1"], 1);
  EXPECT_EQ(controller->attachedIds(), std::set<std::string>{"ws-1"});
}

TEST_F(FilesControllerTest, DomainsOfAnEarlierRunAreLearnedAndEjectedWhenUnlisted) {
  domains->registered["old"] = {"old", "Old"};
  std::filesystem::create_directories(file("old").parent_path());
  ASSERT_TRUE(FilesDomainConfigStore::save({"h", 1, "Old", {}, "C\n", "K\n"}, file("old")));
  controller->start(session);  // learns nothing yet: the list is read only while signed in
  bool done = false;
  auto learn = [&]() -> Async<void> {
    co_await controller->refreshDomains();
    done = true;
  };
  platform::dispatch::spawn(main.executor(), learn);
  ASSERT_TRUE(drive([&] { return done; }));
  EXPECT_EQ(controller->attachedIds(), std::set<std::string>{"old"});
  reconcile({card("ws-1", WorkstationStatus::running)});
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(file("old")); }));
  EXPECT_FALSE(domains->registered.contains("old"));
  EXPECT_EQ(controller->attachedIds(), std::set<std::string>{"ws-1"});
}

TEST_F(FilesControllerTest, TimersSignalRunningDomainsAndReadTheListOnlyWhileSignedIn) {
  list = FilesController::Cards{card("ws-1", WorkstationStatus::running)};
  controller->start(session);
  ASSERT_TRUE(drive([&] {
    return listReads == 1 && !controller->attachedIds().empty() && controller->inFlight().empty();
  }));
  domains->takeCalls();
  clock.advance(15s);
  EXPECT_TRUE(eventually([&] { return domains->snapshot() == std::vector<std::string>{"signal ws-1"}; }));
  clock.advance(15s);
  EXPECT_TRUE(drive([&] { return listReads == 2; }));

  signedIn = false;
  clock.advance(30s);
  main.poll();
  EXPECT_EQ(listReads, 2);

  signedIn = true;
  list = std::nullopt;  // a failed read changes nothing
  clock.advance(30s);
  ASSERT_TRUE(drive([&] { return listReads == 3; }));
  EXPECT_EQ(controller->attachedIds(), std::set<std::string>{"ws-1"});
}

TEST_F(FilesControllerTest, RemoveAllEmptiesEverythingAndDiscardsLateAttaches) {
  reconcile({card("ws-1", WorkstationStatus::running)});
  configDelay = 10s;
  controller->reconcile({card("ws-1", WorkstationStatus::running), card("ws-2", WorkstationStatus::running)},
                        session);
  main.poll();
  controller->removeAll();
  clock.advance(10s);
  main.poll();
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(file("ws-1")); }));
  std::this_thread::sleep_for(50ms);
  main.poll();
  EXPECT_FALSE(std::filesystem::exists(file("ws-2")));
  EXPECT_TRUE(domains->registered.empty());
  EXPECT_TRUE(controller->attachedIds().empty());
  EXPECT_TRUE(controller->watchers().empty());
  EXPECT_TRUE(controller->inFlight().empty());
  EXPECT_FALSE(controller->isSignalling());
  EXPECT_FALSE(controller->isListing());
  auto calls = domains->snapshot();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "add ws-2 Render"), 0);
}

TEST_F(FilesControllerTest, RevealShowsTheDomainsFolderAndNothingWithoutDomain) {
  bool done = false;
  auto reveal = [&](std::string id) {
    done = false;
    platform::dispatch::spawn(main.executor(), [&, id]() -> Async<void> {
      co_await controller->reveal(id);
      done = true;
    });
    ASSERT_TRUE(drive([&] { return done; }));
  };
  reveal("ws-1");
  EXPECT_TRUE(shown.empty());
  reconcile({card("ws-1", WorkstationStatus::running)});
  reveal("ws-1");
  EXPECT_EQ(shown, std::vector<std::filesystem::path>{"/mnt/ws-1"});
}

}  // namespace
}  // namespace quarro::app
