// Saving a workspace before attaching a machine on the new version, against the fake orchestrator in
// virtual time with a stand-in for the machines model.
#include "AppsTestSupport.hpp"

namespace quarro::app {
namespace {

using namespace apps_testing;
using namespace std::chrono_literals;

const std::string kWs = "ws-1";

// Plays the machines side with answers set in advance. Its attach records the version and finishes
// without waiting, so every pause in a flow under test comes from the save.
class RecordingMachines : public MachineAttacher {
 public:
  bool result = true;
  bool refusalNote = false;
  std::optional<std::string> error;
  // One entry per attach call, so an empty vector proves no machine was asked for and a single
  // entry proves it was asked for once.
  std::vector<std::optional<std::int64_t>> attached;

  Async<bool> attach(std::string, std::string, std::string, std::optional<std::int64_t> envVersion) override {
    attached.push_back(envVersion);
    co_return result;
  }
  bool hasRefusalNote(const std::string&) const override { return refusalNote; }
  // Taking the text empties it, which lets a test see from the leftover value whether the flow
  // took it.
  std::optional<std::string> takeActionError(const std::string&) override { return std::exchange(error, {}); }
};

class SaveAndAttachTest : public ::testing::Test {
 protected:
  AppsHarness h;
  ApplicationsViewModel model{h.services()};
  RecordingMachines machines;

  // The model has to be loaded before a save is accepted. Version 6 is the newest and completed,
  // so the first save of a test becomes version 7.
  void SetUp() override {
    h.apps.setApplications(kWs, Doc::parse(R"({"capable": true, "current_version": 6})"));
    h.apps.setEnvironment(kWs,
                          Doc::parse(R"({"versions": [{"version": 6, "completed": true}], "current": 6})"));
    h.run(model.load(h.session, kWs, std::nullopt));
  }
  // Returns as soon as the save is under way, with the flow still waiting on the version. The
  // isFinished condition ends the drive when a flow stops before it records a version.
  platform::dispatch::Task begin() {
    auto task = h.start(model.saveAndAttach(kWs, "render-1", "gpu-l", machines));
    h.drive([&] { return model.attachSaving->contains(kWs) || task.isFinished(); });
    return task;
  }
  // A missing entry and an empty text both read as "", so this can't tell a cleared error from one
  // never set.
  std::string error() {
    auto it = model.attachError->find(kWs);
    return it == model.attachError->end() ? "" : it->second;
  }
};

// Version 6 exists, so the save takes 7. The read after 5s finds 7 unfinished and attaches
// nothing; the read after the next 5s finds it completed and attaches on 7.
TEST_F(SaveAndAttachTest, AttachesOnTheSavedVersionOnceItCompletes) {
  auto task = begin();
  EXPECT_EQ(model.attachSaving->at(kWs), 7);
  EXPECT_EQ(h.count("POST", "/v1/workspaces/ws-1/environment"), 1);
  EXPECT_EQ(h.fake.requests().back().body, "");  // no description, no body
  h.advance(5s);
  EXPECT_TRUE(machines.attached.empty());
  EXPECT_EQ(model.workspace(kWs).env->versions.size(), 2u);  // each read is published
  h.apps.completeVersion(kWs, 7);
  h.advance(5s);
  h.drive([&] { return task.isFinished(); });
  EXPECT_EQ(machines.attached, (std::vector<std::optional<std::int64_t>>{7}));
  EXPECT_FALSE(model.attachSaving->contains(kWs));
  EXPECT_EQ(error(), "");
}

TEST_F(SaveAndAttachTest, StopsWhenTheVersionIsGoneOrTakesTooLong) {
  auto gone = begin();
  // With 7 gone the newest version is 6 again, which is why the second flow below also saves v7.
  h.apps.dropVersion(kWs, 7);
  h.advance(5s);
  h.drive([&] { return gone.isFinished(); });
  EXPECT_EQ(error(), "v7 did not finish saving, so no machine was started.");
  EXPECT_FALSE(model.attachSaving->contains(kWs));

  auto slow = begin();
  EXPECT_EQ(error(), "");  // a new flow clears the old text
  // Failed reads before the deadline are silent.
  h.apps.refuse("GET", "/v1/workspaces/*/environment", 500, "", 1);
  h.advance(5s);
  EXPECT_EQ(error(), "");
  h.advance(600s);  // the read woken on the way finds the version unfinished and waits on
  EXPECT_FALSE(slow.isFinished());
  EXPECT_EQ(error(), "");
  // The earlier jump ended in a read and another wait. This one wakes the flow past its deadline,
  // and it gives up without attaching.
  h.advance(600s);
  h.drive([&] { return slow.isFinished(); });
  EXPECT_EQ(error(),
            "Saving v7 is taking longer than it should, so no machine was started. Attach once it finishes.");
  EXPECT_TRUE(machines.attached.empty());
}

// A 401 has its own sentence, a server message is shown with a capital and a full stop, and a bare
// 500 falls back to the general text. Each failure must also leave no saving entry behind.
TEST_F(SaveAndAttachTest, AFailedSaveIsWorded) {
  struct Case {
    int status;
    std::string body;
    std::string sentence;
  };
  const Case cases[] = {
      {401, "", "Session expired \u2014 please sign in again."},
      {400, R"({"error":"a save is already running"})", "A save is already running."},
      {500, "", "Couldn't save the workspace."},
  };
  for (const auto& c : cases) {
    h.apps.refuse("POST", "/v1/workspaces/*/environment", c.status, c.body, 1);
    EXPECT_FALSE(h.run(model.saveAndAttach(kWs, "m", "s", machines)));
    EXPECT_EQ(error(), c.sentence);
    EXPECT_FALSE(model.attachSaving->contains(kWs));
  }
}

// When the machines model already shows a refusal, its text stays there and this model shows
// nothing. Otherwise the text is moved here, or the general sentence is used if there is none.
TEST_F(SaveAndAttachTest, AttachFailuresMoveTheMachinesTextUnlessItShowsARefusal) {
  struct Case {
    bool refusalNote;
    std::optional<std::string> machinesError;
    std::string shown;
  };
  const Case cases[] = {
      {true, "Couldn't attach a machine.", ""},
      {false, "Out of GPUs in this region.", "Out of GPUs in this region."},
      {false, std::nullopt, "Couldn't attach a machine."},
  };
  for (const auto& c : cases) {
    machines.result = false;
    machines.refusalNote = c.refusalNote;
    machines.error = c.machinesError;
    auto task = begin();
    // Read from the model because each pass leaves another completed version behind, so the number
    // rises from case to case.
    const std::int64_t v = model.attachSaving->at(kWs);
    h.apps.completeVersion(kWs, v);
    h.advance(5s);
    h.drive([&] { return task.isFinished(); });
    EXPECT_EQ(error(), c.shown);
    // The text survives only in the refusal case; in the second case it was taken, and in the
    // third there was none.
    EXPECT_EQ(machines.error.has_value(), c.refusalNote);
  }
}

// Both versions complete, yet only 8 is attached: the first flow finds that it no longer owns the
// workspace and ends without attaching or writing an error.
TEST_F(SaveAndAttachTest, ANewerFlowTakesTheWorkspaceOver) {
  auto first = begin();
  EXPECT_EQ(model.attachSaving->at(kWs), 7);
  auto second = h.start(model.saveAndAttach(kWs, "render-2", "gpu-l", machines));
  // The entry already exists from the first flow, so the wait is for its value to change from 7 to
  // 8.
  h.drive([&] { return model.attachSaving->at(kWs) == 8; });
  h.apps.completeVersion(kWs, 7);
  h.apps.completeVersion(kWs, 8);
  h.advance(5s);
  h.drive([&] { return first.isFinished() && second.isFinished(); });
  EXPECT_EQ(machines.attached, (std::vector<std::optional<std::int64_t>>{8}));
  EXPECT_EQ(error(), "");
}

// Cancelling while the version is still being saved must remove the saving entry, or the workspace
// would go on looking busy.
TEST_F(SaveAndAttachTest, CancellingTheCallerEndsTheFlowQuietly) {
  auto task = begin();
  task.cancel();
  h.drive([&] { return task.isFinished(); });
  EXPECT_FALSE(model.attachSaving->contains(kWs));
  EXPECT_EQ(error(), "");
  EXPECT_TRUE(machines.attached.empty());
}

// Uses no fixture because SetUp there loads the model, and this case needs one that was never
// loaded.
TEST(SaveAndAttach, SendsNothingBeforeLoad) {
  AppsHarness h;
  ApplicationsViewModel model(h.services());
  RecordingMachines machines;
  EXPECT_FALSE(h.run(model.saveAndAttach(kWs, "m", "s", machines)));
  EXPECT_EQ(h.fake.requests().size(), 0u);
}

}  // namespace
}  // namespace quarro::app
