// The environment model against the fake orchestrator in virtual time: the derived values of an entry,
// loading and its states, the three actions with their sentences, and the reload while a version is
// unfinished.
#include <fmt/format.h>

#include "AppsTestSupport.hpp"

namespace quarro::app {
namespace {

using namespace apps_testing;
using namespace std::chrono_literals;
using Entry = EnvironmentViewModel::Entry;

// Only the number and the completion matter to the derived values, so the other fields keep their
// defaults.
EnvVersion version(std::int64_t n, bool completed = true) {
  return EnvVersion{.version = n, .completed = completed};
}
MachineView machineOn(std::optional<std::int64_t> v) {
  MachineView m;
  m.machine.envVersion = v;
  return m;
}
// Reduces a list to its numbers, so that one comparison checks both its members and their order.
std::vector<std::int64_t> numbers(const std::vector<EnvVersion>& list) {
  std::vector<std::int64_t> out;
  for (const auto& v : list) out.push_back(v.version);
  return out;
}

TEST(EnvironmentEntry, DerivedValues) {
  // An entry with nothing in it must answer each question without a special case; numbering starts
  // at 1.
  Entry none;
  EXPECT_EQ(none.nextVersion(), 1);
  EXPECT_FALSE(none.pending());
  EXPECT_FALSE(none.currentEntry());
  EXPECT_TRUE(none.completed().empty());
  EXPECT_TRUE(none.earlier().empty());
  EXPECT_EQ(none.machinesOnCurrent(), 0);

  Entry e;
  // The list is out of order on purpose. The next number counts the unfinished v3 as taken, so it
  // is 4. The completed ones come newest first, 2 then 1, and the earlier ones are those without
  // the current v2. The machine with no version is not counted.
  e.versions = {version(1), version(3, false), version(2)};
  e.current = 2;
  e.machines = {machineOn(2), machineOn(1), machineOn(std::nullopt), machineOn(2)};
  EXPECT_EQ(e.nextVersion(), 4);
  EXPECT_EQ(e.pending()->version, 3);
  EXPECT_EQ(numbers(e.completed()), (std::vector<std::int64_t>{2, 1}));
  EXPECT_EQ(e.currentEntry()->version, 2);
  EXPECT_EQ(numbers(e.earlier()), std::vector<std::int64_t>{1});
  EXPECT_EQ(e.machinesOnCurrent(), 2);

  // An unfinished current version is no current entry, but machines on it still count.
  e.current = 3;
  e.machines = {machineOn(3)};
  EXPECT_FALSE(e.currentEntry());
  EXPECT_EQ(numbers(e.earlier()), (std::vector<std::int64_t>{2, 1}));
  EXPECT_EQ(e.machinesOnCurrent(), 1);

  // With two unfinished versions the pending one is v5, first in the list and lower in number.
  e.versions = {version(5, false), version(6, false)};
  EXPECT_EQ(e.pending()->version, 5);
}

TEST(EnvironmentEntry, StatusOfTheServicesWords) {
  // Case is ignored. A word with no status of its own, such as "starting", and an empty one both
  // count as provisioning, so an unfamiliar status does not count as running.
  const std::pair<const char*, WorkstationStatus> cases[] = {
      {"running", WorkstationStatus::running},        {"RUNNING", WorkstationStatus::running},
      {"paused", WorkstationStatus::paused},          {"pending_payment", WorkstationStatus::pendingPayment},
      {"no_capacity", WorkstationStatus::noCapacity}, {"starting", WorkstationStatus::provisioning},
      {"", WorkstationStatus::provisioning},
  };
  for (const auto& [text, status] : cases) EXPECT_EQ(EnvironmentViewModel::statusOf(text), status) << text;
}

// Two workspaces: ws-1 has two completed versions and one machine, ws-2 has no name and nothing
// seeded beyond the list. The model is not loaded here, so a test can add to the fake first or
// check the state before any load.
class EnvironmentModelTest : public ::testing::Test {
 protected:
  AppsHarness h;
  std::unique_ptr<EnvironmentViewModel> model = std::make_unique<EnvironmentViewModel>(h.envServices());

  void SetUp() override {
    h.fake.addWorkstation(R"({"id":"ws-1","name":"Render farm","status":"running","region":"us-east-1"})");
    h.fake.addWorkstation(R"({"id":"ws-2","name":"","status":"paused"})");
    h.apps.setEnvironment("ws-1", Doc::parse(R"({"versions": [{"version": 1, "completed": true},
        {"version": 2, "completed": true}], "retention": 5, "current": 2})"));
    h.apps.setMachines("ws-1",
                       Doc::parse(R"({"machines": [{"machine": {"id": "a1", "name": "m1", "env_version": 2}}],
        "limit": 3})"));
  }
  // Runs a whole load to its end. It also gives the model the session that the actions need.
  void load() { h.run(model->load(h.session)); }
  // An empty string means that no error is held for the workspace, which lets tests compare
  // without looking in the map first.
  std::string saveError(const std::string& ws = "ws-1") {
    auto it = model->saveError->find(ws);
    return it == model->saveError->end() ? "" : it->second;
  }
};

TEST_F(EnvironmentModelTest, LoadsEveryWorkspaceInListOrder) {
  // Before the first load the state is loading, not empty, and there is no entry to fall back to.
  EXPECT_TRUE(model->state->isLoading());
  EXPECT_FALSE(model->entry(std::nullopt));
  h.apps.refuse("GET", "/v1/workspaces/ws-2/environment", 500);
  h.apps.refuse("GET", "/v1/workspaces/ws-2/machines", 500);
  load();
  auto* entries = model->state->value();
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  const Entry& first = (*entries)[0];
  EXPECT_EQ(first.name, "Render farm");
  EXPECT_EQ(first.status, WorkstationStatus::running);
  EXPECT_EQ(first.retention, 5);
  EXPECT_EQ(first.current, 2);
  EXPECT_EQ(first.machineLimit, 3);
  EXPECT_EQ(first.machinesOnCurrent(), 1);
  const Entry& second = (*entries)[1];
  // The list gave ws-2 an empty name, which is replaced by a general one. Versions, retention,
  // current and limit stay at their empty defaults, and the load as a whole still succeeds.
  EXPECT_EQ(second.name, "Workspace");
  EXPECT_TRUE(second.versions.empty());
  EXPECT_EQ(second.retention, 0);
  EXPECT_FALSE(second.current);
  EXPECT_EQ(second.machineLimit, 0);
  EXPECT_EQ(model->entry(std::string("ws-2"))->id, "ws-2");
  // An id that is not in the list gets the first entry. A caller that must not show another
  // workspace's versions has to compare the id itself.
  EXPECT_EQ(model->entry(std::string("nowhere"))->id, "ws-1");
  EXPECT_EQ(model->entry(std::nullopt)->id, "ws-1");
  EXPECT_FALSE(model->isPolling());
}

TEST_F(EnvironmentModelTest, OnlyTheShownWorkspaceIsReadAndTheOthersKeepWhatWasRead) {
  for (int i = 3; i <= 12; ++i)
    h.fake.addWorkstation(fmt::format(R"({{"id":"ws-{}","name":"W{}","status":"running"}})", i, i));
  h.apps.setEnvironment("ws-9",
                        Doc::parse(R"({"versions": [{"version": 4, "completed": true}], "current": 4})"));
  struct Case {
    std::optional<std::string> shown;
    std::string read;
  };
  // The first workspace when none is shown: the one `entry` answers with.
  for (auto& c :
       {Case{"ws-9", "ws-9"}, Case{"ws-1", "ws-1"}, Case{std::nullopt, "ws-1"}, Case{"gone", "ws-1"}}) {
    // The shown workspace is set before the load, which uses it to decide what to read.
    model->show(c.shown);
    // Remembers how many requests were made so far, so that only those of this load are compared.
    // There are three whatever the length of the list: the list itself, then the environment and
    // the machines of one workspace.
    auto before = h.fake.requests().size();
    load();
    auto requests = h.fake.requests();
    std::vector<std::string> paths;
    for (auto i = before; i < requests.size(); ++i) paths.push_back(requests[i].path);
    EXPECT_EQ(paths,
              (std::vector<std::string>{"/v1/workstations", "/v1/workspaces/" + c.read + "/environment",
                                        "/v1/workspaces/" + c.read + "/machines"}))
        << c.shown.value_or("none");
    // Every listed workspace has its entry, in list order.
    auto* loaded = model->state->value();
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->size(), 12u);
    EXPECT_EQ((*loaded)[0].id, "ws-1");
    EXPECT_EQ((*loaded)[11].name, "W12");
  }
  // ws-9 was read while shown and keeps it; ws-1 was read since.
  EXPECT_EQ(model->entry(std::string("ws-9"))->current, 4);
  EXPECT_EQ(model->entry(std::string("ws-1"))->current, 2);
  EXPECT_EQ(model->entry(std::string("ws-1"))->machineLimit, 3);
  // ws-5 was never shown, so it is listed but has no versions.
  EXPECT_TRUE(model->entry(std::string("ws-5"))->versions.empty());
}

TEST_F(EnvironmentModelTest, AnUnfinishedVersionPollsOnlyWhileItsWorkspaceIsShown) {
  h.apps.setEnvironment("ws-2", Doc::parse(R"({"versions": [{"version": 1, "completed": false}]})"));
  // Without this the load would read ws-1, the first in the list, and the unfinished version of
  // ws-2 would go unnoticed.
  model->show(std::string("ws-2"));
  load();
  EXPECT_TRUE(model->isPolling());
  // Shown elsewhere, what was read of ws-2 stays, but it is not polled on its old news.
  model->show(std::string("ws-1"));
  load();
  EXPECT_TRUE(model->entry(std::string("ws-2"))->pending());
  EXPECT_FALSE(model->isPolling());
}

TEST_F(EnvironmentModelTest, AReloadKeepsTheListOnScreenAndFailuresSayWhy) {
  load();
  auto reload = h.start(model->load(h.session));  // runs up to its first request
  // The old list stays loaded while the new request is under way, so the page does not fall back
  // to its progress state on each reload.
  EXPECT_TRUE(model->state->isLoaded());
  h.drive([&] { return reload.isFinished(); });

  h.fake.route("GET", "/v1/workstations", testing::Reply{500, {}, ""});
  load();
  auto* error = model->state->error();
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, "Couldn't load your workspaces.");
  // A failed list replaces what was loaded before: the entries are gone, not kept beside the
  // error.
  EXPECT_FALSE(model->entry(std::nullopt));

  h.fake.route("GET", "/v1/workstations", testing::Reply{200, {}, R"({"workstations": []})"});
  load();
  EXPECT_TRUE(model->state->value() && model->state->value()->empty());
}

TEST_F(EnvironmentModelTest, ASaveStartsPollingUntilTheVersionCompletes) {
  load();
  // A copy, because the reload after the save replaces the entries inside the model.
  auto entry = *model->entry(std::string("ws-1"));
  // Holds the answer back so that the save can be seen in flight; otherwise `saving` might be over
  // before it is checked.
  h.apps.delay("POST", "/v1/workspaces/*/environment", 100ms, 1);
  auto task = h.start(model->promote(entry, "  with Blender \n"));
  EXPECT_TRUE(model->saving->contains("ws-1"));
  h.drive([&] { return task.isFinished(); });
  EXPECT_FALSE(model->saving->contains("ws-1"));
  EXPECT_EQ(saveError(), "");
  EXPECT_EQ(model->entry(std::string("ws-1"))->pending()->version, 3);
  EXPECT_TRUE(model->isPolling());
  // Counting starts after the save's own reload. The poll comes every 15 seconds: nothing at 14,
  // one more list at 15. The poll at 30 sees v3 completed and is the last, so another minute
  // leaves the count at two more than here.
  const int lists = h.count("GET", "/v1/workstations");
  h.advance(14s);
  EXPECT_EQ(h.count("GET", "/v1/workstations"), lists);
  h.advance(1s);
  EXPECT_EQ(h.count("GET", "/v1/workstations"), lists + 1);
  h.apps.completeVersion("ws-1", 3);
  h.advance(15s);
  EXPECT_FALSE(model->entry(std::string("ws-1"))->pending());
  EXPECT_FALSE(model->isPolling());
  h.advance(60s);
  EXPECT_EQ(h.count("GET", "/v1/workstations"), lists + 2);
}

TEST_F(EnvironmentModelTest, ListFailingDuringPollingStopsIt) {
  h.apps.setEnvironment("ws-1", Doc::parse(R"({"versions": [{"version": 1, "completed": false}]})"));
  load();
  ASSERT_TRUE(model->isPolling());
  // The failure arrives through a poll and not through a direct load. It has to end the polling as
  // well as set the error, even though v1 was last seen unfinished.
  h.fake.route("GET", "/v1/workstations", testing::Reply{500, {}, ""});
  h.advance(15s);
  EXPECT_TRUE(model->state->isFailed());
  EXPECT_FALSE(model->isPolling());
}

TEST_F(EnvironmentModelTest, FailedSavesAreWordedAndStillReload) {
  load();
  struct Case {
    std::function<void()> arrange;
    std::string text;
  };
  // A timeout leaves the outcome open, so its text asks the user to look again. A refusal with a
  // message repeats it as a sentence, with a capital and a full stop. One without a message gets
  // the general text.
  const Case cases[] = {
      {[&] { h.timesOut = [](const auto& r) { return r.method == "POST"; }; },
       "That took longer than expected. Refresh in a moment to see whether it saved."},
      {[&] {
         h.apps.refuse("POST", "/v1/workspaces/*/environment", 409, R"({"error":"a save is running"})", 1);
       },
       "A save is running."},
      {[&] { h.apps.refuse("POST", "/v1/workspaces/*/environment", 500, "", 1); },
       "Couldn't save the environment."},
  };
  for (const auto& c : cases) {
    // The hook from the first row would time out the POST of the later ones too. The refusals need
    // no reset, as each answers one request.
    h.timesOut = nullptr;
    c.arrange();
    const int lists = h.count("GET", "/v1/workstations");
    h.run(model->promote(*model->entry(std::string("ws-1")), ""));
    EXPECT_EQ(saveError(), c.text);
    // A failed save reloads exactly once too: after a timeout the version may exist all the same,
    // and only a fresh list can show it.
    EXPECT_EQ(h.count("GET", "/v1/workstations"), lists + 1);
    EXPECT_FALSE(model->saving->contains("ws-1"));
  }
}

TEST_F(EnvironmentModelTest, DescribeSetsTheTextOrSaysWhyNot) {
  load();
  auto entry = *model->entry(std::string("ws-1"));
  EXPECT_TRUE(h.run(model->describe(entry, 2, "  Blender and CUDA  ")));
  // Index 1 is v2. The text arrives without the spaces around it, so trimming happens between the
  // dialog and the request.
  EXPECT_EQ(h.apps.environment("ws-1")["versions"][1]["description"], "Blender and CUDA");
  EXPECT_FALSE(model->describing.get());
  EXPECT_FALSE(model->describeError.get());

  h.apps.refuse("PATCH", "/v1/workspaces/*/environment/*", 400, R"({"error":"too long"})", 1);
  EXPECT_FALSE(h.run(model->describe(entry, 2, "x")));
  EXPECT_EQ(model->describeError.get(), "Too long.");
  // A timeout gets the general sentence here, unlike a timed-out save, which has a text of its
  // own.
  h.timesOut = [](const auto& r) { return r.method == "PATCH"; };
  EXPECT_FALSE(h.run(model->describe(entry, 2, "x")));
  EXPECT_EQ(model->describeError.get(), "Couldn't save the description.");
}

TEST_F(EnvironmentModelTest, AttachNamesTheVersionTheMachineStartsOn) {
  load();
  auto entry = *model->entry(std::string("ws-1"));
  struct Case {
    std::optional<std::int64_t> asked;
    std::optional<std::int64_t> current;
    std::string notice;
  };
  // The version asked for wins over the current one: 1 with current 2 gives v1. With none asked
  // the notice names the current version, and with neither it names none. A request for 0 counts
  // as not asking.
  const Case cases[] = {
      {1, 2, "m2 is starting on v1. It is on the Machines screen."},
      {std::nullopt, 4, "m2 is starting on v4. It is on the Machines screen."},
      {std::nullopt, std::nullopt, "m2 is starting. It is on the Machines screen."},
      {0, std::nullopt, "m2 is starting. It is on the Machines screen."},
  };
  for (const auto& c : cases) {
    // Changed only in the local copy. The notice follows the entry passed in, which is why it can
    // say v4 while the model still holds 2.
    entry.current = c.current;
    EXPECT_TRUE(h.run(model->attach(entry, "m2", "gpu-l", c.asked)));
    EXPECT_EQ(model->notice->at("ws-1"), c.notice);
    // The version is sent only when one of at least 1 was asked for. In the v4 row the notice
    // names the version but the request leaves it out.
    EXPECT_EQ(h.apps.attached().back().contains("env_version"), c.asked && *c.asked >= 1);
  }
  struct Refusal {
    int status;
    std::string body;
    std::string text;
  };
  // A message in the body is shown as a sentence whatever its code; an empty body gives the
  // general text, for 401 as for 500.
  const Refusal refusals[] = {
      {400, R"({"error":"name taken"})", "Name taken."},
      {402, R"({"error":"spend cap reached","code":"spend_cap_reached"})", "Spend cap reached."},
      {401, "", "Couldn't attach a machine."},
      {500, "", "Couldn't attach a machine."},
  };
  for (const auto& r : refusals) {
    h.apps.refuse("POST", "/v1/workspaces/*/machines", r.status, r.body, 1);
    const int lists = h.count("GET", "/v1/workstations");
    EXPECT_FALSE(h.run(model->attach(entry, "m3", "gpu-l", std::nullopt)));
    EXPECT_EQ(model->attachError.get(), r.text) << r.status;
    // A refused attach does not reload the list, unlike a failed save.
    EXPECT_EQ(h.count("GET", "/v1/workstations"), lists);
  }
}

TEST_F(EnvironmentModelTest, AnOlderLoadNeverReplacesANewerOne) {
  load();
  h.fake.route("GET", "/v1/workstations",
               testing::Reply{200, {}, R"({"workstations":[{"id":"ws-old","status":"running"}]})", 300ms});
  auto slow = h.start(model->load(h.session));
  // The first list request came from load() above, so a count of 2 means that the slow one has
  // been sent. Replacing the route before that would give both loads the same answer.
  h.drive([&] { return h.count("GET", "/v1/workstations") == 2; });
  h.fake.route("GET", "/v1/workstations",
               testing::Reply{200, {}, R"({"workstations":[{"id":"ws-new","status":"running"}]})"});
  h.run(model->load(h.session));
  // The slow answer must have come in before the check; otherwise ws-new would be there simply
  // because nothing had competed with it.
  h.drive([&] { return slow.isFinished(); });
  EXPECT_EQ(model->entry(std::nullopt)->id, "ws-new");
}

TEST_F(EnvironmentModelTest, ActionsNeedASession) {
  // The model has never been loaded, so it holds no session. Each action must then give up before
  // it sends anything, and the two with a result report false.
  Entry entry{.id = "ws-1"};
  h.run(model->promote(entry, ""));
  EXPECT_FALSE(h.run(model->describe(entry, 1, "")));
  EXPECT_FALSE(h.run(model->attach(entry, "m", "s", std::nullopt)));
  EXPECT_EQ(h.fake.requests().size(), 0u);
}

}  // namespace
}  // namespace quarro::app
