// The workspace list model against two fake regions: loading, failures, overlapping loads, details, the
// watches and their back-off in virtual time, pause and resume with their sentences, and the stream target.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "workspaces/tests/WorkspacesTestSupport.hpp"

namespace quarro::app::workspaces_testing {
namespace {

using namespace std::chrono_literals;
using testing::Reply;
using S = WorkstationStatus;
using VS = WorkstationsViewModel::ViewState;

const testing::Headers kJson{{"Content-Type", "application/json"}};

TEST(WorkstationsViewModelSentence, ServerMessagesBecomeSentences) {
  // The text is trimmed, its first letter raised, and a full stop added unless it already ends in
  // a stop, exclamation or question mark. Blank input stays empty rather than becoming a lone full
  // stop.
  for (auto& [in, out] : std::vector<std::pair<std::string, std::string>>{
           {"  spend cap reached \n", "Spend cap reached."},
           {"Done!", "Done!"},
           {"really?", "Really?"},
           {"ok.", "Ok."},
           {"", ""},
           {" \t\n", ""},
       })
    EXPECT_EQ(WorkstationsViewModel::sentence(in), out) << in;
}

TEST(WorkstationsViewModelBackOff, DoublesUpToThirtyAndRestartsAfterAMessage) {
  // Starting from 2 s the waits double to 4, 8 and 16; the next would be 32 and is cut to 30,
  // where it stays.
  std::chrono::steady_clock::duration delay = 2s;
  std::vector<std::chrono::seconds> waits;
  for (int i = 0; i < 5; ++i) {
    delay = WorkstationsViewModel::nextDelay(delay, false);
    waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(delay));
  }
  EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{4s, 8s, 16s, 30s, 30s}));
  // A message resets the wait to 2 s from any length, and the failure after that doubles it to 4 s
  // again.
  EXPECT_EQ(WorkstationsViewModel::nextDelay(30s, true), 2s);
  EXPECT_EQ(WorkstationsViewModel::nextDelay(WorkstationsViewModel::nextDelay(30s, true), false), 4s);
}

TEST_F(WorkspacesModelTest, LoadBuildsCardsAndFillsDetailsFromEachRegion) {
  // Only w-eu names a region; w-us has none and is looked up in the default one. The second
  // argument adds the account's own fields beside the list.
  h.list(workspace("w-us", "running") + "," + workspace("w-eu", "paused", R"("region":"eu-central-1")"),
         R"("can_provision":false,"size_availability":{"xl":false},"spend_cap":{"cap_cents":900})");
  // Each region knows just its own workspace's details and gives its own host name, so a card with
  // the right host name proves that the right region was asked.
  h.us.route(
      "GET", "/v1/workstations/w-us",
      Reply{
          200, kJson,
          R"({"workstation":)" + workspace("w-us", "running") +
              R"(,"runtime":{"phase":"running","ssh":{"hostname":"us.host","port":22,"user":"u"}},"shared_bytes":7})"});
  h.eu.route(
      "GET", "/v1/workstations/w-eu",
      Reply{200, kJson,
            R"({"workstation":)" + workspace("w-eu", "paused") +
                R"(,"runtime":{"phase":"paused","ssh":{"hostname":"eu.host","port":22,"user":"u"}}})"});
  // A server without the payers route answers 501, which the model records as having no invoice
  // split instead of as a failed load.
  h.us.route("GET", "/v1/payers", Reply{501, {}, ""});
  EXPECT_TRUE(model->state.get().isLoading());
  h.run(model->load(h.session));
  EXPECT_EQ(ids(), (std::vector<std::string>{"w-us", "w-eu"}));
  EXPECT_EQ(card("w-us")->sshHostname, "us.host");
  EXPECT_EQ(card("w-us")->sharedBytes, 7);
  EXPECT_EQ(card("w-eu")->sshHostname, "eu.host");
  EXPECT_FALSE(model->canProvision.get());
  EXPECT_EQ(model->sizeAvailability.get().at("xl"), false);
  EXPECT_EQ(model->spendCap.get()->capCents, 900);
  EXPECT_EQ(model->invoiceSplit.get(), false);
  EXPECT_EQ(model->region("w-eu"), "eu-central-1");
  EXPECT_EQ(model->region("nope"), std::nullopt);
  EXPECT_EQ(h.count(h.eu, "GET", "/v1/workstations"), 0);  // the list always comes from the default region
  EXPECT_TRUE(model->listWatch);
  // The watch exists as soon as the load ends, but its socket connects afterwards, so the loop
  // must be driven until the server sees it.
  EXPECT_TRUE(h.drive([&] { return h.usWatch.connections(h.usWatch.listPath).size() == 1; }));

  // A reload keeps the list on screen and the host names whose details now fail.
  h.us.route("GET", "/v1/workstations/w-us", Reply{500, {}, ""});
  // Started rather than run to its end, so the next line can look at the state while the reload is
  // still under way.
  auto reload = h.start(model->load(h.session));
  EXPECT_TRUE(model->state.get().isLoaded());
  h.drive([&] { return reload.isFinished(); });
  EXPECT_EQ(card("w-us")->sshHostname, "us.host");
  EXPECT_EQ(h.count(h.us, "GET", "/v1/payers"), 1);  // learned once
}

TEST_F(WorkspacesModelTest, WithoutARegionChooserTheFasterRegionIsProbed) {
  // The app builds its model without one; a load must still get past the capacity of each region.
  ::setenv("QUARRO_API", h.us.baseUrl().c_str(), 1);
  ::setenv("QUARRO_API_EU", h.eu.baseUrl().c_str(), 1);
  // EU health answers 300 ms late, which makes the US region the faster one in a predictable way.
  h.eu.setHealth(300ms);
  auto services = h.services();
  // A default-built Services brings the model's own region chooser, which replaces the harness's
  // fixed answer while the rest stays faked.
  services.bestRegion = WorkstationsViewModel::Services{}.bestRegion;
  WorkstationsViewModel plain(services);
  h.list(workspace("w-us", "running"));
  h.run(plain.load(h.session));
  ::unsetenv("QUARRO_API");
  ::unsetenv("QUARRO_API_EU");
  // Both regions have to be probed, since a choice made after asking one of them would not be a
  // comparison.
  EXPECT_EQ(h.count(h.us, "GET", "/healthz"), 1);
  EXPECT_EQ(h.count(h.eu, "GET", "/healthz"), 1);
  EXPECT_EQ(plain.createRegion.get(), "us-east-1");
  EXPECT_EQ(h.count(h.us, "GET", "/v1/capacity"), 1);
  EXPECT_EQ(h.count(h.us, "GET", "/v1/workstations/w-us"), 1) << "the details after the capacity";
}

TEST_F(WorkspacesModelTest, FailedLoadsSayWhy) {
  struct Case {
    std::string name;
    std::optional<std::string> token;
    int status;
    VS expected;
  };
  // In the first case the server would answer 200, so the failure can come only from the missing
  // token. The refused token reads as the same expired session, while a 500 gives the general load
  // error.
  for (auto& c : std::vector<Case>{
           {"no token", std::nullopt, 200,
            VS::failed(WorkstationsViewModel::SessionExpired{WorkstationsViewModel::sessionExpiredText})},
           {"refused token", "old", 401,
            VS::failed(WorkstationsViewModel::SessionExpired{WorkstationsViewModel::sessionExpiredText})},
           {"server error", "tok", 500,
            VS::failed(WorkstationsViewModel::Error{WorkstationsViewModel::loadFailedText})},
       }) {
    WorkstationsViewModel m(h.services());
    h.session->token = c.token;
    h.us.route("GET", "/v1/workstations", Reply{c.status, kJson, R"({"workstations":[]})"});
    h.run(m.load(h.session));
    EXPECT_EQ(m.state.get(), c.expected) << c.name;
    // A first load that fails starts no watch.
    EXPECT_FALSE(m.listWatch) << c.name;
  }
}

TEST_F(WorkspacesModelTest, AnEmptyListIsEmptyAndStillWatched) {
  h.list("");
  h.run(model->load(h.session));
  // An empty list is a loaded state of its own, distinct from still loading and from failed.
  EXPECT_EQ(model->state.get(), VS::loaded({}));
  EXPECT_TRUE(model->stageWatches.empty());
  EXPECT_TRUE(model->listWatch);
}

TEST_F(WorkspacesModelTest, ASlowOlderReplyNeverReplacesANewerList) {
  int calls = 0;
  h.us.route("GET", "/v1/workstations", [&calls](const testing::RecordedRequest&) {
    // The first request answers late with the old list; the second at once with the new one.
    ++calls;
    // The delay holds back the old reply for 300 ms, long enough for the second load to finish
    // first.
    if (calls == 1)
      return Reply{200, kJson, R"({"workstations":[)" + workspace("old", "running") + "]}", 300ms};
    return Reply{200, kJson, R"({"workstations":[)" + workspace("new", "running") + "]}"};
  });
  auto first = h.start(model->load(h.session));
  // The first request must have reached the server before the second load starts; otherwise the
  // second could take the slow reply and the test would show nothing.
  ASSERT_TRUE(h.drive([&] { return calls == 1; }));
  h.run(model->load(h.session));
  EXPECT_EQ(ids(), std::vector<std::string>{"new"});
  ASSERT_TRUE(h.drive([&] { return first.isFinished(); }));
  // The late reply has now been handled, and the list of the newer load must still stand.
  EXPECT_EQ(ids(), std::vector<std::string>{"new"});
}

TEST_F(WorkspacesModelTest, ListMessagesRebuildCardsAndFollowStartingWorkspaces) {
  h.list(workspace("a", "running") + "," + workspace("b", "paused"));
  // Details fail for both workspaces, so the stage checked further down can come from the watch
  // alone.
  h.us.route("GET", "/v1/workstations/a", Reply{500, {}, ""});
  h.us.route("GET", "/v1/workstations/b", Reply{500, {}, ""});
  h.run(model->load(h.session));
  ASSERT_TRUE(h.drive([&] { return h.usWatch.connections(h.usWatch.listPath).size() == 1; }));
  // Registered before the model learns that b has started, so the EU server is ready when the
  // stage watch connects.
  h.euWatch.watchWorkspace("b");

  // A list message after a failed load brings the list back, and "b" now starts in the EU region.
  h.us.route("GET", "/v1/workstations", Reply{500, {}, ""});
  h.run(model->load(h.session));
  EXPECT_TRUE(model->state.get().errorAs<WorkstationsViewModel::Error>());
  // The push still arrives after the failed reload, so the list watch from the first load must
  // have survived it. Such a message carries the whole list and the spend cap and replaces the
  // failed state.
  h.usWatch.pushList(R"({"workstations":[)" + workspace("a", "running") + "," +
                     workspace("b", "starting", R"("region":"eu-central-1")") +
                     R"(],"spend_cap":{"cap_cents":5}})");
  ASSERT_TRUE(h.drive([&] { return model->state.get().isLoaded(); }));
  EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(model->spendCap.get()->capCents, 5);
  // Of the two workspaces just b is starting, and a running one gets no stage watch.
  ASSERT_EQ(model->stageWatches.size(), 1u);
  EXPECT_TRUE(model->stageWatches.contains("b"));
  auto stagePath = testing::FakeWorkspaceWatch::workspacePath("b");
  // The message named eu-central-1 for b, so its socket must open there and none at the US server,
  // although the list came from that one.
  ASSERT_TRUE(h.drive([&] { return h.euWatch.connections(stagePath).size() == 1; }));
  EXPECT_EQ(h.usWatch.connections(stagePath).size(), 0u);

  // This message claims "running" on purpose: the stage is taken from it and the status is not,
  // since the status belongs to the list.
  h.euWatch.pushStage("b", R"({"status":"running","runtime":{"phase":"starting","stage":"pulling"}})");
  ASSERT_TRUE(h.drive([&] { return card("b")->stage == "pulling"; }));
  EXPECT_EQ(card("b")->status, S::provisioning);        // a stage message never changes the status
  h.euWatch.pushStage("b", R"({"status":"running"})");  // no runtime: nothing changes
  // A runtime without a stage clears the stage, unlike the message before it, which had no runtime
  // and was ignored. Messages arrive in order, so seeing the stage cleared also means the earlier
  // one was handled.
  h.euWatch.pushStage("b", R"({"runtime":{"phase":"starting"}})");
  ASSERT_TRUE(h.drive([&] { return !card("b")->stage; }));
  h.euWatch.pushStage("b", R"({"runtime":{"phase":"starting","stage":"booting"}})");
  ASSERT_TRUE(h.drive([&] { return card("b")->stage == "booting"; }));

  // Once "b" runs its stage watch stops, and the card keeps its last stage.
  h.usWatch.pushList(R"({"workstations":[)" + workspace("b", "running", R"("region":"eu-central-1")") + "]}");
  // This list no longer holds a, and the card is checked for null because the condition also runs
  // before the message has been applied.
  ASSERT_TRUE(h.drive([&] { return card("b") && card("b")->status == S::running; }));
  EXPECT_TRUE(model->stageWatches.empty());
  EXPECT_EQ(card("b")->stage, "booting");
  ASSERT_TRUE(h.drive([&] { return !h.eu.server().webSocketCloseCodes().empty(); }));
  // 1001 is the WebSocket code for going away, so the model closes the stage socket properly
  // instead of just dropping it.
  EXPECT_EQ(h.eu.server().webSocketCloseCodes().front(), 1001);

  // A message without a workstations field is taken as an empty list, not as an error or as no
  // change.
  h.usWatch.pushList("{}");
  ASSERT_TRUE(h.drive([&] { return model->state.get() == VS::loaded({}); }));
}

TEST_F(WorkspacesModelTest, WatchReconnectsWithBackOffInVirtualTime) {
  h.list(workspace("a", "running"));
  h.run(model->load(h.session));
  // Counts refused connections too, so each try to reconnect raises it by one.
  auto attempts = [&] { return h.usWatch.connections(h.usWatch.listPath).size(); };
  ASSERT_TRUE(h.drive([&] { return attempts() == 1; }));
  // A message, then the server closes: the next attempt comes 2 s later.
  h.usWatch.pushList(R"({"workstations":[)" + workspace("a", "paused") + "]}");
  ASSERT_TRUE(h.drive([&] { return card("a")->status == S::paused; }));
  // Refused sockets from now on.
  h.us.server().webSocket(h.usWatch.listPath, testing::WebSocketScript{{}, {}, true});
  h.usWatch.close(h.usWatch.listPath, 4000);
  // The clock may move only once the watch is asleep on it; a wait begun after the advance would
  // be counted from the later time and the attempt would come too late.
  ASSERT_TRUE(h.drive([&] { return h.clock.sleepers() > 0; }));
  // At 1.9 s nothing may have happened yet, and the 100 ms below complete the 2 s, which pins the
  // wait from both sides.
  h.clock.advance(1900ms);
  EXPECT_EQ(attempts(), 1u);
  h.clock.advance(100ms);
  ASSERT_TRUE(h.drive([&] { return attempts() == 2; }));

  // Then waits of 4, 8, 16, 30 and 30 seconds.
  std::size_t expected = 2;
  for (auto wait : {4s, 8s, 16s, 30s, 30s}) {
    // Waits until the last refusal is handled and the next sleep has begun, for the same reason as
    // above, before moving the clock.
    ASSERT_TRUE(h.drive([&] { return h.clock.sleepers() > 0 && attempts() == expected; }));
    // Stops 100 ms short of the wait to show that no attempt comes early, then completes it; for
    // the first round that is 3.9 s and then 4 s.
    h.clock.advance(wait - 100ms);
    EXPECT_EQ(attempts(), expected) << wait.count();
    h.clock.advance(100ms);
    ++expected;
    ASSERT_TRUE(h.drive([&] { return attempts() == expected; })) << wait.count();
  }
}

TEST_F(WorkspacesModelTest, PauseIsOptimisticSentOnceAndKeptAgainstListMessages) {
  h.list(workspace("a", "running"));
  // The 200 ms delay keeps the pause unanswered while the second press and the contradicting list
  // message arrive.
  h.us.route("POST", "/v1/workstations/a/pause", Reply{200, kJson, "{}", 200ms});
  h.run(model->load(h.session));
  ASSERT_TRUE(h.drive([&] { return h.usWatch.connections(h.usWatch.listPath).size() == 1; }));
  auto first = h.start(model->perform(WorkstationsViewModel::Action::pause, "a"));
  // The workspace is already busy with the first pause, so this one ends without sending a
  // request; the count of 1 below confirms it.
  auto second = h.start(model->perform(WorkstationsViewModel::Action::pause, "a"));
  // The card changes when the action starts, before the server has answered.
  EXPECT_EQ(card("a")->status, S::paused);
  EXPECT_EQ(model->busyAction.get().at("a"), WorkstationsViewModel::Action::pause);
  // The server still says running because the pause is not done; taking this over would make the
  // card jump back.
  h.usWatch.pushList(R"({"workstations":[)" + workspace("a", "running") + "]}");
  ASSERT_TRUE(h.drive([&] { return second.isFinished(); }));
  // The condition is never true, so this simply runs the loop for 50 ms. The message should change
  // nothing visible, so there is no event to wait for.
  h.drive([] { return false; }, 50ms);
  EXPECT_EQ(card("a")->status, S::paused);
  // Must be in place before the pause is answered, because the action then reloads the list, and
  // the old route would show the workspace running again.
  h.list(workspace("a", "paused"));
  ASSERT_TRUE(h.drive([&] { return first.isFinished(); }));
  EXPECT_EQ(h.count(h.us, "POST", "/v1/workstations/a/pause"), 1);
  EXPECT_TRUE(model->busyAction.get().empty());
  EXPECT_FALSE(model->actionError.get());
  // Busy no more: the next message's status wins (on the watch the reload restarted).
  ASSERT_TRUE(h.drive([&] { return h.usWatch.connections(h.usWatch.listPath).size() == 2; }));
  h.usWatch.pushList(R"({"workstations":[)" + workspace("a", "running") + "]}");
  ASSERT_TRUE(h.drive([&] { return card("a")->status == S::running; }));
}

TEST_F(WorkspacesModelTest, RefusedActionsSaySentences) {
  struct Case {
    WorkstationsViewModel::Action action;
    Reply reply;
    std::optional<std::string> sentence;
  };
  using A = WorkstationsViewModel::Action;
  // A 409 and a 500 have fixed sentences. A 400 and a 402 use the server's own text, "not now"
  // becoming "Not now."; a spend cap refusal with an empty text falls back to a sentence of its
  // own.
  for (auto& c : std::vector<Case>{
           {A::pause, Reply{409, {}, ""}, "The workspace is busy. Refresh and try again."},
           {A::resume, Reply{400, kJson, R"({"error":"not now"})"}, "Not now."},
           {A::resume, Reply{402, kJson, R"({"code":"spend_cap_reached","error":"over the cap"})"},
            "Over the cap."},
           {A::resume, Reply{402, kJson, R"({"code":"spend_cap_reached","error":""})"},
            "This account has reached the ceiling set on it."},
           {A::pause, Reply{500, {}, ""}, "Action failed. Please try again."},
       }) {
    // A new model for each case, so an error left by the previous one cannot satisfy the check.
    WorkstationsViewModel m(h.services());
    h.list(workspace("a", "paused"));
    h.run(m.load(h.session));
    // Resuming is sent to the wake route; the name differs from the action's.
    h.us.route("POST", c.action == A::pause ? "/v1/workstations/a/pause" : "/v1/workstations/a/wake",
               c.reply);
    h.run(m.perform(c.action, "a"));
    EXPECT_EQ(m.actionError.get(), c.sentence) << c.reply.status << c.reply.body;
    EXPECT_TRUE(m.busyAction.get().empty());
  }
}

TEST_F(WorkspacesModelTest, ResumeStartsTheStageWatchBeforeTheAnswerAndSuccessKeepsTheLastError) {
  h.list(workspace("a", "paused"));
  h.run(model->load(h.session));
  // Planted to show that a successful action leaves an earlier error standing instead of clearing
  // it.
  model->actionError = std::string("Earlier.");
  // The delayed answer leaves time to see the card provisioning and its stage watch running before
  // the server has replied.
  h.us.route("POST", "/v1/workstations/a/wake", Reply{200, kJson, "{}", 200ms});
  auto resume = h.start(model->perform(WorkstationsViewModel::Action::resume, "a"));
  EXPECT_EQ(card("a")->status, S::provisioning);
  EXPECT_TRUE(model->stageWatches.contains("a"));
  ASSERT_TRUE(h.drive([&] { return resume.isFinished(); }));
  EXPECT_EQ(model->actionError.get(), "Earlier.");
  EXPECT_TRUE(model->stageWatches.empty());  // the reload shows it paused again
}

TEST_F(WorkspacesModelTest, StreamTargetFromTheWorkspacesDetails) {
  struct Case {
    std::string name, detail;
    PairingTarget expected;
  };
  // Builds the expected target from the parts that vary; the workspace id and region are the same
  // in all cases.
  auto target = [](std::string address, int http, int https, int w, int hgt, int kbps) {
    PairingTarget t;
    t.address = address;
    t.httpPort = http;
    t.httpsPort = https;
    t.width = w;
    t.height = hgt;
    t.bitrateKbps = kbps;
    t.workstationId = "w";
    t.region = "eu-central-1";
    return t;
  };
  // Without ports the target uses 47989 and 47984, and without a profile the size comes from
  // resolution, "3840x2160" giving 3840 by 2160, at 25000 kbps. Without a runtime even a given
  // profile is ignored: the address is empty and the size is 1920 by 1080. An empty node address
  // gives that same target.
  for (
      auto& c : std::vector<Case>{
          {"ports and profile",
           R"("runtime":{"phase":"running","node_ip":"10.0.0.2","ports":{"http":1,"https":2,"rtsp":3,"video_udp":4,"control_udp":5,"audio_udp":6,"mic_udp":7}},
               "stream_profile":{"id":"p","label":"P","resolution":"2560x1440","width":2560,"height":1440,"fps":60,"bitrate_kbps":40000,"price_cents_per_stream_hour":0})",
           target("10.0.0.2", 1, 2, 2560, 1440, 40000)},
          {"no ports", R"("runtime":{"phase":"running","node_ip":"10.0.0.2"},"resolution":"3840x2160")",
           target("10.0.0.2", 47989, 47984, 3840, 2160, 25000)},
          {"no runtime",
           R"("stream_profile":{"id":"p","label":"P","resolution":"2560x1440","width":2560,"height":1440,"fps":60,"bitrate_kbps":40000,"price_cents_per_stream_hour":0})",
           target("", 47989, 47984, 1920, 1080, 25000)},
          {"empty address", R"("runtime":{"phase":"running","node_ip":""})",
           target("", 47989, 47984, 1920, 1080, 25000)},
      }) {
    // The route exists on the EU server alone, so the details are found only if makeTarget follows
    // the region it is given.
    h.eu.route("GET", "/v1/workstations/w",
               Reply{200, kJson, R"({"workstation":)" + workspace("w", "running") + "," + c.detail + "}"});
    std::optional<PairingTarget> got;
    // The coroutine takes its inputs as parameters, which are kept in its frame, whereas captures
    // would live in this temporary lambda. The model and got are passed by reference and outlive
    // the run.
    h.run([](WorkstationsViewModel& m, std::shared_ptr<TestSession> s,
             std::optional<PairingTarget>& out) -> Async<void> {
      out = co_await m.makeTarget("w", "eu-central-1", s);
    }(*model, h.session, got));
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(*got, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace quarro::app::workspaces_testing
