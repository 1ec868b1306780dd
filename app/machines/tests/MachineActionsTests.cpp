/*
 * Runs the machine actions of `MachinesViewModel` against a fake service and checks both what was
 * sent and what the model shows afterwards. The tests that reach the service load a session first,
 * because an action without one is dropped before a request is made. An action marks itself as in
 * flight, sends its request, and then ends as a fresh read of the workspace, a pending note, a
 * failure sentence or a refusal note. These states are kept in separate observable maps keyed by
 * workspace, machine or job. Polling runs on the harness clock, so tests advance it and then drive
 * the loop until the expected read has happened.
 */
#include <gtest/gtest.h>

#include "machines/tests/MachinesTestSupport.hpp"

namespace quarro::app::machines_testing {
namespace {

using Action = MachinesViewModel::Action;
using MachineActionsTests = MachinesModelTest;

// Lets a test start an operation now and look at its answer later, since the started task is only
// asked whether it has finished. `op` is taken by value and so lives in the coroutine frame, but
// `out` is a reference and must outlive the task.
Async<void> answerInto(Async<bool> op, std::optional<bool>& out) {
  out = co_await std::move(op);
}

TEST_F(MachineActionsTests, PauseResumeAndDeleteChangeTheMachineAndReadAgain) {
  h.usMachines.addMachine("w1", machine("gpu-1", "running"));
  h.usMachines.addMachine("w1", machine("gpu-2", "running"));
  load();
  h.run(model->lifecycle(Action::pause, "w1", "gpu-1"));
  EXPECT_EQ(model->workspace("w1").machines[0].machine.status, "paused");
  h.run(model->lifecycle(Action::resume, "w1", "gpu-1"));
  EXPECT_EQ(model->workspace("w1").machines[0].machine.status, "running");
  h.run(model->lifecycle(Action::remove, "w1", "gpu-2"));
  EXPECT_EQ(model->workspace("w1").machines.size(), 1u);
  // The load accounts for the first read and each of the three actions adds its request plus one
  // read, giving seven entries in this exact order. The read comes second so that the list shows
  // the state after the action.
  EXPECT_EQ(h.usMachines.events(),
            (std::vector<std::string>{"read w1", "pause w1 gpu-1", "read w1", "resume w1 gpu-1", "read w1",
                                      "delete w1 gpu-2", "read w1"}));
  EXPECT_TRUE(model->busy->empty());
  EXPECT_TRUE(model->actionError->empty());
}

TEST_F(MachineActionsTests, BusyHoldsTheActionUntilTheReadAfterIt) {
  h.usMachines.addMachine("w1", machine("gpu-1", "running"));
  load();
  // Without the delay the action could finish before the test looks at `busy`, and the in-flight
  // state would go unseen.
  h.usMachines.delay("pause", 200ms);
  auto task = h.start(model->lifecycle(Action::pause, "w1", "gpu-1"));
  // The loop has not been driven since the start, so the entry must be set before the action first
  // waits for the service. The key joins workspace and machine name with a slash.
  EXPECT_EQ(model->busy->at("w1/gpu-1"), Action::pause);
  ASSERT_TRUE(h.drive([&] { return task.isFinished(); }));
  EXPECT_FALSE(model->busy->contains("w1/gpu-1"));
}

TEST_F(MachineActionsTests, TimedOutPauseOrDeleteLeavesAPendingNoteAndTheFourSecondPoll) {
  struct Case {
    Action action;
    const char* suffix;
    const char* note;
  };
  const Case cases[] = {{Action::pause, "/machines/gpu-1/pause", "it is stopping — that takes a minute"},
                        {Action::remove, "/machines/gpu-1", "it is being deleted — that takes a minute"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    // A new harness and model per row keep timeouts, read counts and clock position from carrying
    // over to the next row.
    MachinesHarness harness;
    harness.usMachines.addMachine("w1", machine("gpu-1", "running"));
    MachinesViewModel m(harness.services());
    harness.run(m.load(harness.session, {{"w1", std::nullopt}}));
    // Set after the load, so that the first read is answered normally and the timeout concerns the
    // action alone.
    harness.timeOut.insert(c.suffix);
    harness.run(m.lifecycle(c.action, "w1", "gpu-1"));
    EXPECT_EQ(m.pending->at("w1/gpu-1"), c.note);
    EXPECT_TRUE(m.actionError->empty());
    // One read from the load and one after the action: a timeout does not skip the read that
    // follows, since the service may have carried out the request anyway.
    EXPECT_EQ(harness.reads(harness.usMachines, "w1"), 2);
    EXPECT_EQ(harness.nextPollIn(), 4);
    // The machine settles, the note stays, and so does the quick poll.
    harness.clock.advance(4s);
    // The read count alone is not enough. It can rise while the model is still handling the
    // answer, so the test also waits until a sleeper is back on the clock; before that there is no
    // next poll to measure.
    ASSERT_TRUE(harness.drive(
        [&] { return harness.reads(harness.usMachines, "w1") == 3 && harness.clock.sleepers() == 1; }));
    EXPECT_TRUE(m.pending->contains("w1/gpu-1"));
    EXPECT_EQ(harness.nextPollIn(), 4);
    // The next action on the machine removes it.
    harness.timeOut.clear();
    harness.run(m.lifecycle(Action::resume, "w1", "gpu-1"));
    EXPECT_FALSE(m.pending->contains("w1/gpu-1"));
  }
}

TEST_F(MachineActionsTests, TimedOutDeleteEndsOnceTheMachineIsGone) {
  h.usMachines.addMachine("w1", machine("gpu-1", "running"));
  h.usMachines.addMachine("w1", machine("gpu-2", "running"));
  load();
  h.timeOut.insert("/machines/gpu-1");
  h.timeOut.insert("/machines/gpu-2");
  h.run(model->lifecycle(Action::remove, "w1", "gpu-1"));
  h.run(model->lifecycle(Action::remove, "w1", "gpu-2"));
  // The service finishes one delete; the other machine is still listed.
  h.usMachines.removeMachine("w1", "gpu-1");
  h.clock.advance(4s);
  // The reads add up to four: the load, one after each of the two deletes, and the poll that the
  // four seconds set off.
  ASSERT_TRUE(h.drive([&] { return h.reads(h.usMachines, "w1") == 4 && h.clock.sleepers() == 1; }));
  // A pending delete ends when a read no longer lists its machine. The notes are settled per
  // machine, so gpu-2 keeps its own and with it the four-second poll.
  EXPECT_FALSE(model->pending->contains("w1/gpu-1"));
  EXPECT_TRUE(model->pending->contains("w1/gpu-2"));
  EXPECT_EQ(h.nextPollIn(), 4);
  h.usMachines.removeMachine("w1", "gpu-2");
  h.clock.advance(4s);
  ASSERT_TRUE(h.drive([&] { return h.reads(h.usMachines, "w1") == 5 && h.clock.sleepers() == 1; }));
  EXPECT_TRUE(model->pending->empty());
  // With no note left and no machine listed, the poll falls back from 4 seconds to 60.
  EXPECT_EQ(h.nextPollIn(), 60);
}

TEST_F(MachineActionsTests, SecondAttachWhileOneRunsIsNotSentAgain) {
  load();
  h.usMachines.delay("attach", 200ms);
  // Stays empty until the first attach has answered, so the later comparison with true fails for a
  // missing answer as well as for a refusal.
  std::optional<bool> accepted;
  auto first = h.start(answerInto(model->attach("w1", "train", "gpu-24", std::nullopt), accepted));
  // The second call returns false while the first is still delayed. It is turned away in the
  // model: the service records a single attach and no error sentence appears.
  EXPECT_FALSE(h.run(model->attach("w1", "train", "gpu-24", std::nullopt)));
  ASSERT_TRUE(h.drive([&] { return first.isFinished(); }));
  EXPECT_EQ(accepted, true);
  auto events = h.usMachines.events();
  EXPECT_EQ(std::ranges::count(events, "attach w1 train gpu-24"), 1);
  EXPECT_EQ(model->workspace("w1").machines.size(), 1u);
  EXPECT_TRUE(model->actionError->empty());
  // Once it has ended, the next attach is sent.
  EXPECT_TRUE(h.run(model->attach("w1", "eval", "gpu-24", std::nullopt)));
  EXPECT_EQ(model->workspace("w1").machines.size(), 2u);
}

// Pause and delete are treated as still under way after a timeout, but a resume gets a failure
// sentence and no pending note.
TEST_F(MachineActionsTests, TimedOutResumeIsAFailureSentence) {
  h.usMachines.addMachine("w1", machine("gpu-1", "paused"));
  load();
  h.timeOut.insert("/machines/gpu-1/resume");
  h.run(model->lifecycle(Action::resume, "w1", "gpu-1"));
  EXPECT_EQ(model->actionError->at("w1"), "Couldn't start that machine.");
  EXPECT_TRUE(model->pending->empty());
}

const std::string kUnpaid =
    R"({"code":"workspace_unpaid","error":"add a card","checkout_url":"https://pay.test/c/1"})";
const std::string kLimit = R"({"code":"machine_limit","limit":2,"error":"two machines already run"})";

TEST_F(MachineActionsTests, RefusalsBecomeOneOutcomePerWorkspace) {
  struct Case {
    const char* name;
    const char* action;  // the fake's action
    int status;
    std::string body;
    std::string sentence;  // actionError, empty for none
    bool unpaidNote;
    bool limitNote;
  };
  // The code and the action together choose the outcome, not the HTTP status alone. An unpaid
  // workspace or a reached limit becomes a note for resume and attach, yet a sentence for pause
  // and submit, and a 402 with `credit_exhausted` is a sentence even for attach. Service messages
  // are tidied: "machine is busy  " loses its spaces and gains a capital and a full stop, while
  // "job already ended!" keeps its own mark. A 401 ignores the message, and a 5xx uses the
  // action's own wording.
  const Case cases[] = {
      {"resume unpaid", "resume", 402, kUnpaid, "", true, false},
      {"pause unpaid", "pause", 402, kUnpaid, "Add a card.", false, false},
      {"pause unpaid, no message", "pause", 402, R"({"code":"workspace_unpaid"})",
       "This workspace is waiting for a card.", false, false},
      {"attach unpaid", "attach", 402, kUnpaid, "", true, false},
      {"resume over the limit", "resume", 409, kLimit, "", false, true},
      {"attach over the limit", "attach", 409, kLimit, "", false, true},
      {"submit over the limit", "submit", 409, kLimit, "Two machines already run.", false, false},
      {"rejected", "pause", 400, R"({"error":"machine is busy  "})", "Machine is busy.", false, false},
      {"rejected with its own stop", "cancel", 400, R"({"error":"job already ended!"})", "Job already ended!",
       false, false},
      {"capped, no message", "attach", 402, R"({"code":"credit_exhausted"})",
       "This account has reached the ceiling set on it.", false, false},
      {"capped with message", "resume", 402, R"({"code":"spend_cap_reached","error":"cap reached"})",
       "Cap reached.", false, false},
      {"unauthorized", "delete", 401, R"({"error":"expired"})", "Session expired — please sign in again.",
       false, false},
      {"bad status pause", "pause", 500, "", "Couldn't pause that machine.", false, false},
      {"bad status delete", "delete", 503, "", "Couldn't delete that machine.", false, false},
      {"bad status attach", "attach", 500, "", "Couldn't attach a machine.", false, false},
      {"bad status submit", "submit", 500, "", "Couldn't run that command.", false, false},
      {"bad status cancel", "cancel", 500, "", "Couldn't stop that job.", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MachinesHarness harness;
    harness.usMachines.addMachine("w1", machine("gpu-1", "paused"));
    // The running job gives the cancel rows something to act on; the other rows do not need it.
    harness.usMachines.addJob("w1", job("j1", "gpu-1", "running"));
    MachinesViewModel m(harness.services());
    harness.run(m.load(harness.session, {{"w1", std::nullopt}}));
    // The refusal is set after the load so that the machine and job are already in the model.
    harness.usMachines.refuse(c.action, c.status, c.body);
    // Copied into a string because comparing two `const char*` values with `==` would compare
    // addresses, not text.
    const std::string a = c.action;
    if (a == "pause") harness.run(m.lifecycle(Action::pause, "w1", "gpu-1"));
    if (a == "resume") harness.run(m.lifecycle(Action::resume, "w1", "gpu-1"));
    if (a == "delete") harness.run(m.lifecycle(Action::remove, "w1", "gpu-1"));
    if (a == "attach") {
      EXPECT_FALSE(harness.run(m.attach("w1", "new", "gpu-24", std::nullopt)));
    }
    if (a == "submit") {
      EXPECT_FALSE(harness.run(m.submit("w1", "gpu-1", "ls")));
    }
    if (a == "cancel") harness.run(m.cancel("w1", m.workspace("w1").jobs.at(0)));
    auto error = m.actionError->find("w1");
    // A missing entry is read as an empty string so that it can be compared with the rows that
    // expect no sentence.
    EXPECT_EQ(error == m.actionError->end() ? std::string() : error->second, c.sentence);
    EXPECT_EQ(m.unpaid->contains("w1"), c.unpaidNote);
    EXPECT_EQ(m.machineLimit->contains("w1"), c.limitNote);
    if (c.unpaidNote) {
      // The note remembers which action was refused, so that the right one can follow once the
      // workspace is paid for.
      const auto then = a == "attach" ? WorkspacePayment::Then::attach : WorkspacePayment::Then::resume;
      EXPECT_EQ(m.unpaid->at("w1"), (WorkspacePayment::Note{then, "https://pay.test/c/1"}));
    }
    if (c.limitNote) {
      EXPECT_EQ(m.machineLimit->at("w1").then,
                a == "attach" ? MachineLimit::Then::attach : MachineLimit::Then::resume);
      EXPECT_EQ(m.machineLimit->at("w1").refusal.limit, 2);
    }
    // A refusal must release the in-flight marks too, otherwise the machine, job or command form
    // would stay blocked.
    EXPECT_TRUE(m.busy->empty());
    EXPECT_TRUE(m.cancelling->empty());
    EXPECT_FALSE(*m.submitting);
  }
}

TEST_F(MachineActionsTests, NoteOutcomesRemoveTheSentenceAndANewAttemptClearsTheNotes) {
  h.usMachines.addMachine("w1", machine("gpu-1", "paused"));
  load();
  h.usMachines.refuse("pause", 500);
  h.run(model->lifecycle(Action::pause, "w1", "gpu-1"));
  ASSERT_TRUE(model->actionError->contains("w1"));
  // The earlier pause left a sentence for the same workspace. The note has to replace it, or the
  // card would show two outcomes at once.
  h.usMachines.refuse("resume", 402, kUnpaid);
  h.run(model->lifecycle(Action::resume, "w1", "gpu-1"));
  EXPECT_FALSE(model->actionError->contains("w1"));
  EXPECT_TRUE(model->unpaid->contains("w1"));
  // The next attach starts without the note; succeeding leaves none.
  EXPECT_TRUE(h.run(model->attach("w1", "gpu-2", "gpu-80", 3)));
  EXPECT_FALSE(model->unpaid->contains("w1"));
  EXPECT_EQ(h.usMachines.events().back(), "read w1");
  EXPECT_EQ(model->workspace("w1").machines.size(), 2u);
  // One provisioning machine is enough for the quick poll, although the other one is paused.
  EXPECT_EQ(h.nextPollIn(), 4);  // the new machine is provisioning
}

TEST_F(MachineActionsTests, SaveThenAttachReadsTheOutcomeThroughItsInterface) {
  load();
  // Calls go through the base interface, which exposes no maps: a caller learns the outcome from
  // `hasRefusalNote` and `takeActionError`.
  MachineAttacher& attacher = *model;
  h.usMachines.refuse("attach", 500);
  EXPECT_FALSE(h.run(attacher.attach("w1", "a", "s", 2)));
  EXPECT_FALSE(attacher.hasRefusalNote("w1"));
  EXPECT_EQ(attacher.takeActionError("w1"), "Couldn't attach a machine.");
  EXPECT_FALSE(model->actionError->contains("w1"));
  // Taking the sentence also removes it, so a second take gives an empty optional and the same
  // failure is not shown twice.
  EXPECT_FALSE(attacher.takeActionError("w1"));
  h.usMachines.refuse("attach", 409, kLimit);
  EXPECT_FALSE(h.run(attacher.attach("w1", "a", "s", 2)));
  EXPECT_TRUE(attacher.hasRefusalNote("w1"));
}

TEST_F(MachineActionsTests, AttachSendsTheVersionOnlyWhenGiven) {
  load();
  EXPECT_TRUE(h.run(model->attach("w1", "a", "s1", std::nullopt)));
  EXPECT_TRUE(h.run(model->attach("w1", "b", "s2", 4)));
  auto events = h.usMachines.events();
  // The fake appends the version to its event only when one was sent, so the exact text "attach w1
  // a s1" shows that the first request had none.
  EXPECT_NE(std::ranges::find(events, "attach w1 a s1"), events.end());
  EXPECT_NE(std::ranges::find(events, "attach w1 b s2 4"), events.end());
}

TEST_F(MachineActionsTests, SubmitTrimsTheCommandAndRefusesABlankOneLocally) {
  h.usMachines.addMachine("w1", machine("gpu-1", "running"));
  load();
  // Trimming leaves nothing of this command, so the model answers false without setting
  // `submitting` or an error sentence.
  EXPECT_FALSE(h.run(model->submit("w1", "gpu-1", " \n\t \n")));
  EXPECT_FALSE(*model->submitting);
  EXPECT_TRUE(model->actionError->empty());
  EXPECT_TRUE(h.run(model->submit("w1", "gpu-1", "  python train.py\n")));
  // The last event is the read after the submit, so the submit itself is the one before it. The
  // surrounding spaces and the newline are gone from what was sent.
  EXPECT_EQ(h.usMachines.events().at(h.usMachines.events().size() - 2), "submit w1 gpu-1 python train.py");
  EXPECT_EQ(model->workspace("w1").jobs.size(), 1u);
  EXPECT_FALSE(*model->submitting);
  // A queued job asks for a 20-second poll, between the 4 seconds of a provisioning machine and
  // the 60 of an idle workspace.
  EXPECT_EQ(h.nextPollIn(), 20);  // the queued job
}

TEST_F(MachineActionsTests, SubmittingAndCancellingShowWhileInFlight) {
  h.usMachines.addMachine("w1", machine("gpu-1", "running"));
  h.usMachines.addJob("w1", job("j1", "gpu-1", "running"));
  load();
  h.usMachines.delay("submit", 200ms);
  h.usMachines.delay("cancel", 200ms);
  auto submitting =
      h.start([](MachinesViewModel& m) -> Async<void> { co_await m.submit("w1", "gpu-1", "ls"); }(*model));
  EXPECT_TRUE(*model->submitting);
  // Started while the submit is still waiting: the two are tracked separately, `submitting` as one
  // flag and `cancelling` by job id, so neither holds up the other.
  auto cancelling = h.start(model->cancel("w1", model->workspace("w1").jobs.at(0)));
  EXPECT_TRUE(model->cancelling->contains("j1"));
  ASSERT_TRUE(h.drive([&] { return submitting.isFinished() && cancelling.isFinished(); }));
  EXPECT_FALSE(*model->submitting);
  EXPECT_TRUE(model->cancelling->empty());
  auto jobs = model->workspace("w1").jobs;
  // Searches by status because the submit has added a second job, and the position of j1 is not
  // what is being tested.
  EXPECT_NE(std::ranges::find(jobs, std::string("canceled"), &Job::status), jobs.end());
}

TEST_F(MachineActionsTests, WithoutASessionNothingIsSent) {
  // There is deliberately no load before this, so the model has no session. The check below counts
  // raw requests, which would also catch a read.
  EXPECT_FALSE(h.run(model->attach("w1", "a", "s", std::nullopt)));
  EXPECT_FALSE(h.run(model->submit("w1", "m", "ls")));
  h.run(model->lifecycle(Action::pause, "w1", "m"));
  h.run(model->cancel("w1", Job{.id = "j1"}));
  EXPECT_TRUE(h.us.requests().empty());
  EXPECT_TRUE(model->busy->empty());
  EXPECT_TRUE(model->cancelling->empty());
}

TEST_F(MachineActionsTests, MachineNamesTravelAsOnePathSegment) {
  // The name contains slashes and a parent step. Put into the path unescaped it would split into
  // segments and address something else, so the pause reaches this machine only if the name is
  // encoded.
  h.usMachines.addMachine("w1", machine("a/../b", "running"));
  load();
  h.run(model->lifecycle(Action::pause, "w1", "a/../b"));
  EXPECT_EQ(h.usMachines.status("w1", "a/../b"), "paused");
}

}  // namespace
}  // namespace quarro::app::machines_testing
