/*
 * Puts the machines model through loads, polls, stops and changes of the workspace on screen, then
 * checks what it kept and what it asked the regions for. A test fills the fake region, loads, and
 * compares the model's workspaces with the region's events and requests. Poll time moves only by
 * advancing the virtual clock, while answers cross real sockets. So after an advance the main loop
 * has to be driven or settled before the result is checked. The expected waits are 4 s with a
 * machine in motion, 20 s with an unfinished job and 60 s otherwise.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "machines/tests/MachinesTestSupport.hpp"

namespace quarro::app::machines_testing {
namespace {

using MachinesViewModelTests = MachinesModelTest;

TEST_F(MachinesViewModelTests, ReadsEveryWorkspaceOnItsRegion) {
  h.usMachines.addMachine("w1", machine("gpu-1", "running"));
  h.usMachines.setLimit("w1", 2);
  h.usMachines.setCurrentEnv("w1", 3);
  h.usMachines.addJob("w1", job("j1", "gpu-1", "succeeded"));
  // The expected values come from this list: envVersions is its length, 2, not the retention of 5,
  // and envPromotedAt is the created_at of the version whose number equals current, 3.
  h.usMachines.setEnvironment(
      "w1", {{"versions",
              {{{"version", 2}, {"created_at", "2026-12-01T00:00:00Z"}, {"completed", true}},
               {{"version", 3}, {"created_at", "2026-12-10T00:00:00Z"}, {"completed", true}}}},
             {"retention", 5},
             {"current", 3}});
  h.euMachines.addMachine("w2", machine("eu-box", "paused"));
  load({{"w1", std::nullopt}, {"w2", "eu-central-1"}});

  auto w1 = model->workspace("w1");
  EXPECT_FALSE(w1.state.isNotLoaded());
  ASSERT_EQ(w1.machines.size(), 1u);
  EXPECT_EQ(w1.machines[0].machine.name, "gpu-1");
  EXPECT_EQ(w1.limit, 2);
  EXPECT_EQ(w1.currentEnv, 3);
  EXPECT_EQ(w1.jobs.size(), 1u);
  EXPECT_EQ(w1.envVersions, 2);
  EXPECT_EQ(w1.envPromotedAt, "2026-12-10T00:00:00Z");
  EXPECT_FALSE(w1.state.error());
  auto w2 = model->workspace("w2");
  ASSERT_EQ(w2.machines.size(), 1u);
  EXPECT_EQ(w2.machines[0].machine.name, "eu-box");
  // A read of w2 here would mean its region was lost on the way, since the first region is the
  // fallback.
  EXPECT_EQ(h.reads(h.usMachines, "w2"), 0);
  // An id that was never loaded gives an empty, not-loaded workspace instead of an error.
  EXPECT_TRUE(model->workspace("unknown").state.isNotLoaded());
  // The People page reads the same machines through its interface.
  EXPECT_EQ(static_cast<MachineActivity&>(*model).machines("w2").at(0).status, "paused");
}

// With no workspaces there is nothing to wait for: no sleeper on the clock means no poll was left
// behind.
TEST_F(MachinesViewModelTests, EmptyLoadReadsNothingAndStartsNoPoll) {
  load({});
  EXPECT_TRUE(model->byWorkspace->empty());
  EXPECT_FALSE(model->polling());
  EXPECT_EQ(h.clock.sleepers(), 0u);
  EXPECT_TRUE(h.us.requests().empty());
}

TEST_F(MachinesViewModelTests, FailedMachineListKeepsThePreviousMachinesAndStillReadsTheRest) {
  h.usMachines.addMachine("w1", machine("gpu-1", "running"));
  load();
  // This refusal wears off by itself: the third load below succeeds without it being lifted.
  h.usMachines.refuse("machines", 500);
  h.usMachines.addJob("w1", job("j1", "gpu-1", "running"));
  h.usMachines.setEnvironment("w1", {{"versions", {{{"version", 1}, {"completed", true}}}}, {"current", 7}});
  load();
  auto w1 = model->workspace("w1");
  EXPECT_EQ(w1.state, MachinesViewModel::ReadState::failed("Couldn't read this workspace's machines."));
  EXPECT_FALSE(w1.state.isNotLoaded());
  // The machine is left from the first load, while the job was added after it and so can only come
  // from the second: a failed machine list does not stop the other reads.
  ASSERT_EQ(w1.machines.size(), 1u);
  EXPECT_EQ(w1.jobs.size(), 1u);
  // The current version names no listed one.
  EXPECT_EQ(w1.envVersions, 1);
  EXPECT_FALSE(w1.envPromotedAt);
  load();
  EXPECT_FALSE(model->workspace("w1").state.error());
}

// Failed and not loaded are different states: after a first read that fails, the workspace counts
// as loaded, with an error, no machines, and the jobs that could still be read.
TEST_F(MachinesViewModelTests, FirstReadThatFailsShowsNoMachines) {
  h.usMachines.refuse("machines", 503);
  h.usMachines.addJob("w1", job("j1", "gpu-1", "queued"));
  load();
  auto w1 = model->workspace("w1");
  EXPECT_FALSE(w1.state.isNotLoaded());
  EXPECT_TRUE(w1.machines.empty());
  EXPECT_EQ(w1.jobs.size(), 1u);
  EXPECT_TRUE(w1.state.error());
}

TEST_F(MachinesViewModelTests, ReadStartedLaterWinsWhicheverEndsFirst) {
  h.usMachines.addMachine("w1", machine("old", "running"));
  h.usMachines.delay("machines", 400ms);
  auto first = h.start(model->load(h.session, {{"w1", std::nullopt}}));
  // Waits until the region has seen the first read. Dropping the delay earlier could let that read
  // through at once, and then there would be no late answer to test.
  ASSERT_TRUE(h.drive([&] { return h.reads(h.usMachines, "w1") == 1; }));
  h.usMachines.delay("machines", 0ms);
  h.usMachines.addMachine("w1", machine("new", "running"));
  load();
  EXPECT_EQ(model->workspace("w1").machines.size(), 2u);
  // Only now has the delayed answer come in, so the check after it shows that the older read did
  // not replace the newer result.
  ASSERT_TRUE(h.drive([&] { return first.isFinished(); }));
  EXPECT_EQ(model->workspace("w1").machines.size(), 2u);
}

// The most urgent thing decides: one provisioning machine gives 4 s even beside finished jobs, and
// a queued job gives 20 s though its machines are settled. Machine statuses are matched without
// regard to case ("RUNNING" is settled), job statuses exactly ("Succeeded" counts as unfinished).
TEST_F(MachinesViewModelTests, PollIntervalFollowsWhatIsInMotion) {
  struct Case {
    const char* name;
    std::vector<std::string> machines;
    std::vector<std::string> jobs;
    std::int64_t seconds;
  };
  const Case cases[] = {
      {"all settled, nothing running", {"running", "paused"}, {"succeeded", "failed", "canceled"}, 60},
      {"a queued job", {"running", "paused"}, {"queued"}, 20},
      {"an unknown job status", {"running"}, {"paused"}, 20},
      {"a finished status in capitals counts as unfinished", {"running"}, {"Succeeded"}, 20},
      {"running in capitals is settled", {"RUNNING", "Pending_Payment", "no_capacity"}, {}, 60},
      {"a machine starting", {"running", "provisioning"}, {"succeeded"}, 4},
      {"nothing at all", {}, {}, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MachinesHarness harness;
    // The counter runs on from machines to jobs, so with two machines m0 and m1 the first job is
    // j2. The jobs all name m0.
    int n = 0;
    for (auto& s : c.machines) harness.usMachines.addMachine("w1", machine("m" + std::to_string(n++), s));
    for (auto& s : c.jobs) harness.usMachines.addJob("w1", job("j" + std::to_string(n++), "m0", s));
    MachinesViewModel m(harness.services());
    harness.run(m.load(harness.session, {{"w1", std::nullopt}}));
    // Compares an optional with a number, so a poll that never started fails here too.
    EXPECT_EQ(harness.nextPollIn(), c.seconds);
  }
}

TEST_F(MachinesViewModelTests, PollReadsAgainAfterItsIntervalAndKeepsGoing) {
  h.usMachines.addMachine("w1", machine("gpu-1", "running"));
  h.usMachines.addJob("w1", job("j1", "gpu-1", "running"));
  load();
  EXPECT_EQ(h.reads(h.usMachines, "w1"), 1);
  // One second short of the 20 s a running job gives; the next step of 1 s reaches it exactly.
  h.clock.advance(19s);
  h.settle();
  EXPECT_EQ(h.reads(h.usMachines, "w1"), 1);
  h.clock.advance(1s);
  // The read is counted when it reaches the region, before the model has its answer. The sleeper
  // shows that the next wait has begun, without which nextPollIn would have nothing to report.
  ASSERT_TRUE(h.drive([&] { return h.reads(h.usMachines, "w1") == 2 && h.clock.sleepers() == 1; }));
  EXPECT_EQ(h.nextPollIn(), 20);
}

TEST_F(MachinesViewModelTests, StopEndsThePollAndLoadStartsItAgain) {
  h.usMachines.addMachine("w1", machine("gpu-1", "running"));
  load();
  model->stop();
  h.settle();
  EXPECT_FALSE(model->polling());
  // Twice the settled interval of 60 s, so a poll that survived stop() would have read again. The
  // machines already read stay.
  h.clock.advance(120s);
  h.settle();
  EXPECT_EQ(h.reads(h.usMachines, "w1"), 1);
  EXPECT_EQ(model->workspace("w1").machines.size(), 1u);
  load();
  EXPECT_TRUE(model->polling());
  EXPECT_EQ(h.nextPollIn(), 60);
}

TEST_F(MachinesViewModelTests, DeletedWorkspaceLeavesThePollWhileOthersStayInIt) {
  h.usMachines.addMachine("w1", machine("gpu-1", "provisioning"));
  h.usMachines.addMachine("w2", machine("gpu-2", "running"));
  load({{"w1", std::nullopt}, {"w2", std::nullopt}});
  EXPECT_EQ(h.nextPollIn(), 4);
  // Nothing tells the model about the removal; it finds out from the poll 4 s later.
  h.usMachines.removeWorkspace("w1");
  h.clock.advance(4s);
  ASSERT_TRUE(h.drive([&] { return h.reads(h.usMachines, "w2") == 2 && h.clock.sleepers() == 1; }));
  // w1's last machines were still in motion; gone, they no longer hurry the poll.
  EXPECT_EQ(h.nextPollIn(), 60);
  h.clock.advance(60s);
  ASSERT_TRUE(h.drive([&] { return h.reads(h.usMachines, "w2") == 3 && h.clock.sleepers() == 1; }));
  // The load reads the two side by side, in either order; the polls read w2 alone.
  auto events = h.usMachines.events();
  ASSERT_EQ(events.size(), 4u);
  std::sort(events.begin(), events.begin() + 2);
  EXPECT_EQ(events, (std::vector<std::string>{"read w1", "read w2", "read w2", "read w2"}));
}

// A 404 is recorded like any other failed machine list, but it also takes the workspace out of the
// poll. With no other workspace left, polling ends altogether.
TEST_F(MachinesViewModelTests, WorkspaceWhoseOnlyReadIsNotFoundIsNotPolled) {
  h.usMachines.refuse("machines", 404, "", -1);
  load();
  EXPECT_EQ(model->workspace("w1").state,
            MachinesViewModel::ReadState::failed("Couldn't read this workspace's machines."));
  EXPECT_FALSE(model->polling());
}

TEST_F(MachinesViewModelTests, ARevokedOrUnlistedWorkspaceIsReadNoMore) {
  // w1 is in motion, so the poll comes every 4 s; once it turns us away or the list drops it, nothing of
  // it is asked again while w2 goes on being polled.
  struct Case {
    const char* name;
    bool revoked;  // else: the next list no longer holds it
  } cases[] = {{"answers 403", true}, {"no longer listed", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MachinesHarness harness;
    harness.usMachines.addMachine("w1", machine("gpu-1", "provisioning"));
    harness.usMachines.addMachine("w2", machine("gpu-2", "provisioning"));
    MachinesViewModel m(harness.services());
    harness.run(m.load(harness.session, {{"w1", std::nullopt}, {"w2", std::nullopt}}));
    auto readsOf = [&](const std::string& id) {
      int n = 0;
      // The closing slash keeps "w1" from matching "w10". Machines, jobs and environment all
      // count, which makes three for w1 after the load.
      for (const auto& r : harness.us.requests()) n += r.path.starts_with("/v1/workspaces/" + id + "/");
      return n;
    };
    EXPECT_EQ(readsOf("w1"), 3);
    if (c.revoked) {
      for (const char* part : {"machines", "jobs", "environment"})
        harness.us.route("GET", std::string("/v1/workspaces/w1/") + part,
                         testing::Reply{403, {}, R"({"error":"forbidden"})"});
      harness.clock.advance(4s);
      ASSERT_TRUE(harness.drive(
          [&] { return harness.reads(harness.usMachines, "w2") == 2 && harness.clock.sleepers() == 1; }));
      EXPECT_EQ(readsOf("w1"), 4) << "the refused machine list, and neither jobs nor versions after it";
      EXPECT_EQ(m.workspace("w1").state, MachinesViewModel::ReadState::failed(MachinesViewModel::readError));
    } else {
      harness.run(m.load(harness.session, {{"w2", std::nullopt}}));
    }
    // Four in the revoked case (three from the load and the refused list), three in the other,
    // whose second load no longer asks for w1.
    const int before = readsOf("w1");
    // w2 has been read twice by now in both cases, by a load and a poll or by two loads, so the
    // next poll is its third read. Four polls of 4 s make the 16 s below.
    for (int poll = 3; poll <= 6; ++poll) {
      harness.clock.advance(4s);
      ASSERT_TRUE(harness.drive(
          [&] { return harness.reads(harness.usMachines, "w2") == poll && harness.clock.sleepers() == 1; }));
    }
    EXPECT_EQ(readsOf("w1"), before) << "16 s later, not one read of w1";
    EXPECT_EQ(harness.nextPollIn(), 4) << "w2 is still in motion";
  }
}

TEST_F(MachinesViewModelTests, TheWorkspaceOnScreenIsReadFirstAndTheOthersAFewAtATime) {
  constexpr int count = 40;
  std::vector<MachinesViewModel::WorkspaceRef> list;
  for (int i = 0; i < count; ++i) {
    list.push_back({"w" + std::to_string(i), std::nullopt});
    h.usMachines.addMachine("w" + std::to_string(i), machine("gpu-" + std::to_string(i), "running"));
  }
  // Captured by reference in the session function below, so they must be declared before the model
  // that uses it.
  int reading = 0, mostReading = 0;
  auto services = h.services();
  auto send = services.clients.session;
  // Counts the requests in flight: up before sending, down once the answer is in, with the peak
  // kept in mostReading.
  services.clients.session = [&, send](platform::net::HttpRequest r) -> Async<platform::net::HttpResult> {
    mostReading = std::max(mostReading, ++reading);
    auto result = co_await send(std::move(r));
    --reading;
    co_return result;
  };
  for (int i = 0; i < count; ++i)
    h.usMachines.addJob("w" + std::to_string(i),
                        job("j" + std::to_string(i), "gpu-" + std::to_string(i), "running"));
  MachinesViewModel m(services);
  // Called before the load, so that the order of the reads can already depend on it.
  m.show("w27");
  h.run(m.load(h.session, list));
  auto order = h.usMachines.events();
  // The region's events hold machine reads alone, hence 40 here against 42 requests below.
  ASSERT_EQ(order.size(), static_cast<std::size_t>(count));
  EXPECT_EQ(order.front(), "read w27");
  EXPECT_LE(mostReading, MachinesViewModel::parallelReads);
  auto readsOf = [&](const std::string& id, const std::string& what) {
    return std::ranges::count_if(h.us.requests(),
                                 [&](auto& r) { return r.path == "/v1/workspaces/" + id + "/" + what; });
  };
  // Every workspace's machines, for the switcher's counts; jobs and versions of the one on screen only.
  EXPECT_EQ(std::ssize(h.us.requests()), count + 2);
  EXPECT_EQ(readsOf("w27", "jobs"), 1);
  EXPECT_EQ(readsOf("w27", "environment"), 1);
  EXPECT_EQ(m.workspace("w27").jobs.size(), 1u);
  EXPECT_TRUE(m.workspace("w3").jobs.empty());
  // Each of the 40 workspaces has a running job, but only w27's was read, and that is enough for
  // 20 s.
  EXPECT_EQ(m.pollInterval(), 20s) << "the running job on screen";
  // Shown later, a workspace's jobs and versions are read at once; one the list does not hold is not read.
  m.show("w3");
  // Jobs may arrive while another read of w3 is still under way; reading == 0 waits for that one
  // too, so the request count below is final.
  ASSERT_TRUE(h.drive([&] { return m.workspace("w3").jobs.size() == 1u && reading == 0; }));
  EXPECT_EQ(readsOf("w3", "jobs"), 1);
  m.show("w-unlisted");
  // A read would have reached the session by the time the tasks ready now have run.
  h.main.poll();
  EXPECT_EQ(reading, 0);
  // The three are w3's machines, jobs and environment, giving 45 requests in all.
  EXPECT_EQ(std::ssize(h.us.requests()), count + 2 + 3) << "nothing read but the list and w3";
  // Off screen, a workspace keeps the jobs read while it was shown, and the next read of its machines
  // leaves them; its unfinished job no longer hurries the poll.
  m.show("w27");
  // The poll must be waiting again, with nothing in flight, before its time is moved on.
  ASSERT_TRUE(h.drive([&] { return reading == 0 && h.clock.sleepers() == 1; }));
  // Added while w3 is off screen, so the model must go on showing the one job it had although the
  // region now holds two.
  h.usMachines.addJob("w3", job("j-new", "gpu-3", "queued"));
  // To the poll's time and no further: the clock wakes every poll due within the step, and how many of them
  // have read by then depends on how fast the fake answers.
  ASSERT_EQ(h.nextPollIn(), 20);
  h.clock.advance(20s);
  // The third read of w3's machines: the load, show("w3") and this poll made one each.
  ASSERT_TRUE(h.drive([&] { return readsOf("w3", "machines") == 3 && h.clock.sleepers() == 1; }));
  EXPECT_EQ(readsOf("w3", "jobs"), 1);
  EXPECT_EQ(m.workspace("w3").jobs.size(), 1u);
}

// A provisioning machine makes the poll due after 4 s, so 10 s would show one that outlived its
// model.
TEST_F(MachinesViewModelTests, ModelGoneEndsThePoll) {
  h.usMachines.addMachine("w1", machine("gpu-1", "provisioning"));
  load();
  model.reset();
  h.clock.advance(10s);
  h.settle();
  EXPECT_EQ(h.reads(h.usMachines, "w1"), 1);
}

// The missing token is found before anything is sent: the region sees no request, yet the
// workspace ends in the same failed state as after a refused list.
TEST_F(MachinesViewModelTests, WithoutTokenTheReadRecordsTheMachineListError) {
  h.session->token = std::nullopt;
  load();
  EXPECT_EQ(model->workspace("w1").state,
            MachinesViewModel::ReadState::failed("Couldn't read this workspace's machines."));
  EXPECT_TRUE(h.us.requests().empty());
}

}  // namespace
}  // namespace quarro::app::machines_testing
