// The applications model against the fake orchestrator in virtual time: reads and their failures, polling
// while the queue is busy or the machine settles, the requests on applications and their sentences, the
// setup checklist's visibility, and the save-then-attach flow.
#include "AppsTestSupport.hpp"

namespace quarro::app {
namespace {

using namespace apps_testing;
using namespace std::chrono_literals;

const std::string kWs = "ws-1";

// One running operation keeps the queue busy, which is what makes the model poll.
Doc busyApps() {
  return Doc::parse(R"({"rows": [{"id": "blender", "state": "installing"}], "installed": [],
                        "operations": [{"id": "op-9", "status": "running", "plan": ["blender"], "current": "blender"}],
                        "capable": true})");
}
// No operations, a capable agent and no row in state unknown: none of the reasons for polling
// applies.
Doc idleApps() {
  return Doc::parse(
      R"({"rows": [{"id": "blender", "state": "saved", "saved_in": 2}], "installed": ["blender"],
                        "operations": [], "capable": true, "current_version": 2,
                        "setup": {"apps_installed": true, "snapshot_saved": true}})");
}

// The harness is declared before the model because the model is built from its services; it is
// also destroyed after the model.
class AppsModelTest : public ::testing::Test {
 protected:
  AppsHarness h;
  // Held by pointer so that a test can destroy the model while the harness goes on.
  std::unique_ptr<ApplicationsViewModel> model = std::make_unique<ApplicationsViewModel>(h.services());

  void load(const std::string& ws = kWs) { h.run(model->load(h.session, ws, std::nullopt)); }
  // Gives an empty string when no error is stored, so that tests can compare with "" for success.
  std::string error(const std::string& ws = kWs) {
    auto it = model->actionError->find(ws);
    return it == model->actionError->end() ? "" : it->second;
  }
};

TEST(ApplicationsViewModelWorkspace, NextVersionIsOneAboveTheHighestKnown) {
  ApplicationsViewModel::Workspace empty;
  EXPECT_EQ(empty.nextVersion(), 1);
  struct Case {
    std::vector<std::int64_t> saved;
    std::optional<std::int64_t> current;
    std::int64_t next;
  };
  // The next version is one above the larger of the highest saved and the current version: saved
  // 1, 2 and 5 with current 3 give 6, no saved ones with current 4 give 5, and nothing known gives
  // 1.
  const Case cases[] = {{{1, 2, 5}, 3, 6}, {{}, 4, 5}, {{7}, std::nullopt, 8}, {{}, std::nullopt, 1}};
  for (const auto& c : cases) {
    ApplicationsViewModel::Workspace w;
    w.env = EnvList{};
    for (auto v : c.saved) w.env->versions.push_back(EnvVersion{.version = v});
    // The view stays unset when there is no current version, so these cases also cover a workspace
    // whose applications have not been read.
    if (c.current) w.view = WorkspaceApplications{.currentVersion = *c.current};
    EXPECT_EQ(w.nextVersion(), c.next);
  }
}

// No workspace id and an id that was not loaded both give an empty workspace, so a caller needs no
// special case for either.
TEST_F(AppsModelTest, UnknownWorkspacesAreEmpty) {
  for (const auto& w : {model->workspace(std::nullopt), model->workspace(std::string("nowhere"))}) {
    EXPECT_FALSE(w.view);
    EXPECT_FALSE(w.env);
    EXPECT_TRUE(w.read.isNotLoaded());
    EXPECT_EQ(w.nextVersion(), 1);
  }
}

TEST_F(AppsModelTest, LoadReadsCatalogueApplicationsAndEnvironmentOnce) {
  h.apps.setApplications(kWs, idleApps());
  h.apps.setEnvironment(kWs,
                        Doc::parse(R"({"versions": [{"version": 2, "completed": true}], "current": 2})"));
  load();
  auto w = model->workspace(kWs);
  ASSERT_TRUE(w.view);
  EXPECT_EQ(w.view->rows.at(0).savedIn, 2);
  ASSERT_TRUE(w.env);
  EXPECT_EQ(w.env->versions.size(), 1u);
  EXPECT_TRUE(w.read.isLoaded());
  ASSERT_TRUE(model->catalog.get());
  EXPECT_EQ(model->catalog.get()->apps.size(), 4u);
  // The catalogue is shared between workspaces: loading a second one reads its own records but
  // leaves the catalogue count at 1.
  load("ws-2");
  EXPECT_EQ(h.count("GET", "/v1/catalog/apps"), 1);
  EXPECT_FALSE(model->isPolling(kWs));
}

TEST_F(AppsModelTest, ACatalogueThatFailsIsAskedForAgainSilently) {
  // The last argument limits the refusal to one request, so the next load gets the catalogue.
  h.apps.refuse("GET", "/v1/catalog/apps", 500, "", 1);
  load();
  EXPECT_FALSE(model->catalog.get());
  // A missing catalogue does not hold up the workspace's own records.
  EXPECT_TRUE(model->workspace(kWs).view);
  load();
  EXPECT_TRUE(model->catalog.get());
  EXPECT_EQ(h.count("GET", "/v1/catalog/apps"), 2);
}

TEST_F(AppsModelTest, FailedReadsKeepTheLastGoodRecord) {
  h.apps.setApplications(kWs, idleApps());
  load();
  h.apps.refuse("GET", "/v1/workspaces/*/applications", 500, "", 1);
  h.apps.refuse("GET", "/v1/workspaces/*/environment", 500, "", 1);
  // Both reads fail here. The records from the load stay in place, and only the read state turns
  // into an error with its sentence.
  h.run(model->refresh(kWs));
  auto w = model->workspace(kWs);
  EXPECT_TRUE(w.view);
  EXPECT_TRUE(w.env);
  ASSERT_TRUE(w.read.errorAs<std::string>());
  EXPECT_EQ(*w.read.errorAs<std::string>(), "Couldn't read this workspace's applications.");
  // The two refusals are used up, so this read succeeds and clears the error state.
  h.run(model->refresh(kWs));
  EXPECT_TRUE(model->workspace(kWs).read.isLoaded());
}

TEST_F(AppsModelTest, AWorkspaceAnswering501IsUnsupportedAndNotPolled) {
  h.apps.setApplications(kWs, busyApps());
  load();
  EXPECT_TRUE(model->isPolling(kWs));
  // Starts from a workspace that is being polled, to show that a 501 ends the polling too. Unlike
  // other failures it also drops the view that was read before.
  h.apps.setUnsupported(kWs);
  h.run(model->refresh(kWs));
  auto w = model->workspace(kWs);
  EXPECT_TRUE(w.read.errorAs<ApplicationsViewModel::Workspace::Unsupported>());
  EXPECT_FALSE(w.view);
  EXPECT_FALSE(model->isPolling(kWs));
}

TEST_F(AppsModelTest, ABusyQueueIsReadEveryThreeSecondsUntilItEmpties) {
  h.apps.setApplications(kWs, busyApps());
  load();
  const int afterLoad = h.count("GET", "/v1/workspaces/ws-1/applications");
  // 2 seconds after the load there is no new read; at 3 seconds there is exactly one.
  h.advance(2s);
  EXPECT_EQ(h.count("GET", "/v1/workspaces/ws-1/applications"), afterLoad);
  h.advance(1s);
  EXPECT_EQ(h.count("GET", "/v1/workspaces/ws-1/applications"), afterLoad + 1);
  // There is no entry at all until a queue has emptied for the first time.
  EXPECT_EQ(model->queueEmptied->count(kWs), 0u);
  // The next read, 6 seconds after the load, finds the queue empty. It raises the counter to 1 and
  // is the last one: 30 more seconds add no reads, which leaves two beyond the load.
  h.apps.finishQueue(kWs);
  h.advance(3s);
  EXPECT_EQ(model->queueEmptied->at(kWs), 1);
  EXPECT_FALSE(model->isPolling(kWs));
  h.advance(30s);
  EXPECT_EQ(h.count("GET", "/v1/workspaces/ws-1/applications"), afterLoad + 2);
  // A read that starts from an empty queue does not count.
  h.run(model->refresh(kWs));
  EXPECT_EQ(model->queueEmptied->at(kWs), 1);
}

// Polling without a busy queue needs a running machine together with an agent that is not capable
// yet or a row in state unknown. Each case gets its own harness, so that its clock and request
// counts start from nothing.
TEST_F(AppsModelTest, ARunningMachineIsPolledWhileItsAgentSettlesForAtMostThreeMinutes) {
  struct Case {
    const char* name;
    Doc apps;
    bool running;
    bool polled;
  };
  const Case cases[] = {
      {"agent not capable", Doc::parse(R"({"capable": false})"), true, true},
      {"a row in state unknown",
       Doc::parse(R"({"capable": true, "rows": [{"id": "a", "state": "unknown"}]})"), true, true},
      {"settled", Doc::parse(R"({"capable": true, "rows": [{"id": "a", "state": "installed"}]})"), true,
       false},
      {"machine not running", Doc::parse(R"({"capable": false})"), false, false},
  };
  for (const auto& c : cases) {
    AppsHarness local;
    ApplicationsViewModel m(local.services());
    local.apps.setApplications(kWs, c.apps);
    // Reported before the load, so it is only recorded; the load then already knows whether the
    // machine runs.
    local.run(m.noteStatus(c.running, kWs));
    local.run(m.load(local.session, kWs, std::nullopt));
    EXPECT_EQ(m.isPolling(kWs), c.polled) << c.name;
    // 30 steps of 3 seconds make 90 seconds, which is within the limit. Small steps let each read
    // be answered and the next one be scheduled before time moves on.
    for (int i = 0; i < 30; ++i) local.advance(3s);
    EXPECT_EQ(m.isPolling(kWs), c.polled) << c.name;
    // 31 more steps bring the total to 183 seconds, just past the limit of 180.
    for (int i = 0; i < 31; ++i) local.advance(3s);
    EXPECT_FALSE(m.isPolling(kWs)) << c.name;
    const int reads = local.count("GET", "/v1/workspaces/ws-1/applications");
    EXPECT_EQ(reads, c.polled ? 61 : 1) << c.name;  // the load and one read every 3 s up to 180 s
  }
}

TEST_F(AppsModelTest, NoteStatusRefreshesOnlyOnAChangeAfterLoad) {
  h.apps.setApplications(kWs, idleApps());
  // Before load() a status is only remembered and sends nothing.
  h.run(model->noteStatus(true, kWs));
  EXPECT_EQ(h.fake.requests().size(), 0u);
  load();
  const int afterLoad = h.count("GET", "/v1/workspaces/ws-1/applications");
  // The same status as the one remembered is no change and reads nothing; the change to not
  // running below causes one read.
  h.run(model->noteStatus(true, kWs));
  EXPECT_EQ(h.count("GET", "/v1/workspaces/ws-1/applications"), afterLoad);
  h.run(model->noteStatus(false, kWs));
  EXPECT_EQ(h.count("GET", "/v1/workspaces/ws-1/applications"), afterLoad + 1);
  h.run(model->noteStatus(false, "ws-other"));  // a first report only records
  EXPECT_EQ(h.count("GET", "/v1/workspaces/ws-other/applications"), 0);
}

TEST_F(AppsModelTest, InstallStartsAnOperationRecordsItAndFollowsTheQueue) {
  h.apps.setApplications(kWs, idleApps());
  load();
  h.run(model->install("comfyui", "install", kWs));
  auto starts = h.apps.started();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]["verb"], "install");
  EXPECT_EQ(starts[0]["apps"], Doc::array({"comfyui"}));
  // 36 characters is the length of a UUID in its usual text form.
  EXPECT_EQ(starts[0]["request_id"].get<std::string>().size(), 36u);
  ASSERT_EQ(h.events.size(), 1u);
  EXPECT_EQ(h.events[0].first, "apps_install_started");
  EXPECT_EQ(h.events[0].second.at("apps"), AnalyticsEvent::Value(std::string("comfyui")));
  EXPECT_EQ(h.events[0].second.at("download_bytes"), AnalyticsEvent::Value(std::int64_t{1'500'000'000}));
  // The request has been answered, so the application is no longer pending. The new operation in
  // the queue now stands for it and keeps the polling going.
  EXPECT_FALSE(model->pending->contains(kWs));
  EXPECT_EQ(model->workspace(kWs).view->queue().size(), 1u);
  EXPECT_TRUE(model->isPolling(kWs));

  // The tracked list is cut on characters, not bytes.
  const std::string longId = std::string(98, 'a') + "\u00e9\u00e9\u00e9";
  // 98 letters and three accented ones make 101 characters, one over the limit of 100, so one
  // accented letter is cut. In UTF-8 the kept text is 102 bytes, and a cut at 100 bytes would have
  // lost another letter.
  h.run(model->install(longId, "update", kWs));
  EXPECT_EQ(h.events.back().second.at("apps"), AnalyticsEvent::Value(std::string(98, 'a') + "\u00e9\u00e9"));
  EXPECT_EQ(h.apps.started().back()["verb"], "update");
}

TEST_F(AppsModelTest, FailedRequestsAreWordedForTheUser) {
  struct Case {
    int status;
    std::string body;
    std::string sentence;
  };
  // A 401 has a fixed sentence. Otherwise the server's own error is shown with a capital letter
  // and a full stop, and an empty error or no body falls back to a general sentence.
  const Case cases[] = {
      {401, R"({"error":"unauthorized"})", "Session expired \u2014 please sign in again."},
      {409, R"({"error":"another install is running"})", "Another install is running."},
      {400, R"({"error":""})", "Couldn't start installing."},
      {500, "", "Couldn't start installing."},
  };
  for (const auto& c : cases) {
    AppsHarness local;
    ApplicationsViewModel m(local.services());
    local.apps.setApplications(kWs, idleApps());
    local.run(m.load(local.session, kWs, std::nullopt));
    local.apps.refuse("POST", "/v1/workspaces/*/applications/operations", c.status, c.body);
    local.run(m.install("cuda", "install", kWs));
    EXPECT_EQ(m.actionError->at(kWs), c.sentence) << c.status;
    EXPECT_FALSE(m.pending->contains(kWs)) << c.status;
    // The usage event is tied to a start that the server accepted.
    EXPECT_TRUE(local.events.empty());
  }
}

TEST_F(AppsModelTest, CancelTargetsTheOperationAndDoesNothingWithoutOne) {
  h.apps.setApplications(kWs, idleApps());
  load();
  // With an empty queue there is no operation to cancel, so nothing is sent and no error is shown.
  h.run(model->cancel("blender", kWs));
  EXPECT_EQ(h.count("DELETE", "/v1/workspaces/ws-1/applications/operations/op-9"), 0);
  EXPECT_TRUE(model->pending->empty());
  EXPECT_TRUE(model->actionError->empty());

  Doc apps = busyApps();
  // The slash and the space would change the request path if they were sent as they are.
  apps["operations"][0]["id"] = "op/9 x";
  h.apps.setApplications(kWs, apps);
  // The fake keeps single operations apart from the workspace document, so the operation is stored
  // there as well for the DELETE to find.
  h.apps.addOperation(kWs, apps["operations"][0]);
  h.run(model->refresh(kWs));
  h.run(model->cancel("blender", kWs));
  // The operation id is one encoded path segment.
  EXPECT_EQ(h.count("DELETE", "/v1/workspaces/ws-1/applications/operations/op%2F9%20x"), 1);
  ASSERT_EQ(h.events.size(), 1u);
  EXPECT_EQ(h.events[0].first, "apps_install_cancelled");
  EXPECT_TRUE(model->workspace(kWs).view->queue().empty());
}

TEST_F(AppsModelTest, ProbeClearsPendingAtTheAnswerAndRefreshesFourSecondsLater) {
  h.apps.setApplications(kWs, idleApps());
  load();
  const int reads = h.count("GET", "/v1/workspaces/ws-1/applications");
  auto task = h.start(model->probe("blender", kWs));
  // Waits until the probe has been answered and the model sleeps. The idle workspace has no poll
  // timer, so the one sleeper is the probe's own wait before its read.
  h.drive([&] {
    return h.count("POST", "/v1/workspaces/ws-1/applications/probe") == 1 && h.clock.sleepers() == 1;
  });
  // Pending ends with the answer, not with the task, which still has its 4 seconds to wait.
  EXPECT_FALSE(model->pending->contains(kWs));
  h.advance(3s);
  EXPECT_EQ(h.count("GET", "/v1/workspaces/ws-1/applications"), reads);
  h.advance(1s);
  h.drive([&] { return task.isFinished(); });
  EXPECT_EQ(h.count("GET", "/v1/workspaces/ws-1/applications"), reads + 1);

  h.apps.refuse("POST", "/v1/workspaces/*/applications/probe", 500);
  h.run(model->probe("blender", kWs));
  EXPECT_EQ(error(), "Couldn't ask the workspace.");
  // A refused probe ends at once, without the wait and the read that follow a successful one.
  EXPECT_EQ(h.clock.sleepers(), 0u);
}

TEST_F(AppsModelTest, LogReadsTheFailedOperationOfTheApp) {
  h.apps.setApplications(kWs, idleApps());
  load();
  // The document names no last operation, so the model has no id to ask for; it sets the sentence
  // without sending a request.
  EXPECT_FALSE(h.run(model->log("blender", kWs)));
  EXPECT_EQ(error(), "That install's log is no longer kept.");
  EXPECT_EQ(h.count("GET", "/v1/workspaces/ws-1/applications/operations/op-1"), 0);

  Doc apps = idleApps();
  // The workspace document only names the failed operation; its log is in the single record stored
  // below, which the model reads by id.
  apps["last_operation"] = Doc::parse(R"({"id": "op-1", "status": "failed", "plan": ["blender"]})");
  h.apps.setApplications(kWs, apps);
  h.apps.addOperation(kWs, Doc::parse(R"({"id": "op-1", "status": "failed", "plan": ["blender"],
                                          "log_tail": "E: disk full\n"})"));
  h.run(model->refresh(kWs));
  auto op = h.run(model->log("blender", kWs));
  ASSERT_TRUE(op);
  EXPECT_EQ(op->logTail, "E: disk full\n");
  // A log that is read clears the sentence left by the earlier attempt.
  EXPECT_EQ(error(), "");

  h.apps.refuse("GET", "/v1/workspaces/*/applications/operations/*", 500);
  EXPECT_FALSE(h.run(model->log("blender", kWs)));
  EXPECT_EQ(error(), "Couldn't read the log.");
}

TEST_F(AppsModelTest, TheLatestRequestOwnsPending) {
  h.apps.setApplications(kWs, idleApps());
  load();
  // The first request is answered after 100 ms and the second after 600 ms, so the first ends
  // while the second is still under way.
  h.apps.delay("POST", "/v1/workspaces/*/applications/operations", 100ms, 1);
  h.apps.delay("POST", "/v1/workspaces/*/applications/operations", 600ms, 1);
  auto first = h.start(model->install("cuda", "install", kWs));
  // Pending is set as soon as the request starts, before any answer.
  EXPECT_EQ(model->pending->at(kWs), "cuda");
  auto second = h.start(model->install("vscode", "install", kWs));
  EXPECT_EQ(model->pending->at(kWs), "vscode");
  h.drive([&] { return first.isFinished(); });
  EXPECT_FALSE(second.isFinished());
  // The first request's end must not clear an entry that now belongs to the second.
  EXPECT_EQ(model->pending->at(kWs), "vscode");
  h.drive([&] { return second.isFinished(); });
  EXPECT_FALSE(model->pending->contains(kWs));
}

TEST_F(AppsModelTest, SetupHiddenShowsAtOnceAndAnswersOnlyForTheLatestChange) {
  h.apps.setApplications(kWs, idleApps());
  load();
  // A read that lands before the answer keeps the change.
  h.apps.delay("PUT", "/v1/workspaces/*/applications/setup", 300ms, 1);
  auto task = h.start(model->setSetupHidden(true, kWs));
  // The flag changes before the server has answered.
  EXPECT_TRUE(model->workspace(kWs).view->setup.hidden);
  // This read lands while the change is still waiting for its delayed answer, so the flag it
  // brings must not undo the change.
  h.run(model->refresh(kWs));
  EXPECT_TRUE(model->workspace(kWs).view->setup.hidden);
  h.drive([&] { return task.isFinished(); });
  EXPECT_TRUE(model->workspace(kWs).view->setup.hidden);

  // A refusal puts the earlier flag back.
  h.apps.refuse("PUT", "/v1/workspaces/*/applications/setup", 500, "", 1);
  h.run(model->setSetupHidden(false, kWs));
  EXPECT_TRUE(model->workspace(kWs).view->setup.hidden);
  EXPECT_EQ(error(), "Couldn't update the setup steps. Try again.");

  // Two changes before the first answer: the first answer changes nothing.
  h.apps.refuse("PUT", "/v1/workspaces/*/applications/setup", 500, "", 1);
  h.apps.delay("PUT", "/v1/workspaces/*/applications/setup", 100ms, 1);
  const int puts = h.count("PUT", "/v1/workspaces/ws-1/applications/setup");
  auto one = h.start(model->setSetupHidden(false, kWs));
  // Waits until the first PUT has arrived, so that the single refusal and the single delay fall on
  // it and not on the second.
  h.drive([&] { return h.count("PUT", "/v1/workspaces/ws-1/applications/setup") > puts; });
  EXPECT_FALSE(model->workspace(kWs).view->setup.hidden);
  auto two = h.start(model->setSetupHidden(true, kWs));
  h.drive([&] { return one.isFinished() && two.isFinished(); });
  EXPECT_TRUE(model->workspace(kWs).view->setup.hidden);
}

// Without load() there is no session to send with, so each call returns quietly: no request, no
// pending entry and no error sentence.
TEST_F(AppsModelTest, NothingIsSentBeforeLoad) {
  h.run(model->refresh(kWs));
  h.run(model->install("a", "install", kWs));
  h.run(model->probe("a", kWs));
  h.run(model->setSetupHidden(true, kWs));
  EXPECT_FALSE(h.run(model->log("a", kWs)));
  EXPECT_TRUE(model->actionError->empty());
  EXPECT_TRUE(model->pending->empty());
  EXPECT_EQ(h.fake.requests().size(), 0u);
}

TEST_F(AppsModelTest, StopEndsPollingUntilTheNextRefresh) {
  h.apps.setApplications(kWs, busyApps());
  load();
  ASSERT_TRUE(model->isPolling(kWs));
  model->stop();
  EXPECT_FALSE(model->isPolling(kWs));
  const int reads = h.count("GET", "/v1/workspaces/ws-1/applications");
  // 10 seconds would have held three polls, at 3, 6 and 9 seconds.
  h.advance(10s);
  EXPECT_EQ(h.count("GET", "/v1/workspaces/ws-1/applications"), reads);

  // A refresh under way when stop() runs schedules nothing.
  h.apps.delay("GET", "/v1/workspaces/*/applications", 100ms, 1);
  auto task = h.start(model->refresh(kWs));
  model->stop();
  h.drive([&] { return task.isFinished(); });
  EXPECT_FALSE(model->isPolling(kWs));
  // stop() is not final: the next refresh finds the queue still busy and takes up the polling
  // again.
  h.run(model->refresh(kWs));
  EXPECT_TRUE(model->isPolling(kWs));
}

TEST_F(AppsModelTest, AReleasedModelEndsItsPolls) {
  h.apps.setApplications(kWs, busyApps());
  load();
  // Destroys the model while a poll timer is waiting. The clock then moves past the times of three
  // polls, and the count must not change.
  model.reset();
  const int reads = h.count("GET", "/v1/workspaces/ws-1/applications");
  h.advance(10s);
  EXPECT_EQ(h.count("GET", "/v1/workspaces/ws-1/applications"), reads);
}

}  // namespace
}  // namespace quarro::app
