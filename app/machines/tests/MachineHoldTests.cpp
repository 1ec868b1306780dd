/*
 * Checks how a session on a machine is turned into a hold with its texts, and how changes of holds
 * make the model read workspaces again. MachineHold condenses the held machines of a workspace
 * into a signature string, built alike from watch data and from loaded machines so the two can be
 * compared. The model takes such signatures through noteHolds and reads the workspace again when
 * one differs. The last test follows the same path from a pushed watch message to the new read.
 */
#include <gtest/gtest.h>

#include "machines/tests/MachinesTestSupport.hpp"
#include "models/MachineHold.hpp"
#include "quarro/testing/FakeWorkspaceWatch.hpp"

namespace quarro::app::machines_testing {
namespace {

// A holder's name is cut to its first word unless it is an e-mail address, which is trimmed but
// kept whole even with a space in it. A session without a name belongs to another device of the
// same user, except when its device id is another-person. An empty device id on either side means
// the machine is free, since nothing can be compared.
TEST(MachineHold, SaysWhoHoldsTheSessionAndWhatToDo) {
  struct Case {
    const char* name;
    std::optional<ActiveSession> session;
    std::string myDevice;
    MachineHold hold;
    std::optional<std::string> title, caption;
  };
  const Case cases[] = {
      {"no session", std::nullopt, "me", MachineHold::free(), std::nullopt, std::nullopt},
      {"empty device", ActiveSession{"", std::nullopt, "Ann"}, "me", MachineHold::free(), std::nullopt,
       std::nullopt},
      {"another person, two words", ActiveSession{"another-person", std::nullopt, "  Ann   Lee \n"}, "me",
       MachineHold::person("Ann"), "In use by Ann", "Ask Ann to disconnect first."},
      {"an e-mail is shown whole", ActiveSession{"d2", std::nullopt, " ann lee@x.test "}, "me",
       MachineHold::person("ann lee@x.test"), "In use by ann lee@x.test",
       "Ask ann lee@x.test to disconnect first."},
      {"another person, nameless", ActiveSession{"another-person", std::nullopt, std::nullopt}, "me",
       MachineHold::person(""), "In use by someone else", "Ask them to disconnect first."},
      {"another person, spaces only", ActiveSession{"another-person", std::nullopt, "   "}, "me",
       MachineHold::person(""), "In use by someone else", "Ask them to disconnect first."},
      {"another device of mine", ActiveSession{"d2", std::nullopt, std::nullopt}, "me",
       MachineHold::ownDevice(), "In use on your other device", "Disconnect there first."},
      {"this device", ActiveSession{"me", std::nullopt, std::nullopt}, "me", MachineHold::free(),
       std::nullopt, std::nullopt},
      {"no device id here", ActiveSession{"d2", std::nullopt, std::nullopt}, "", MachineHold::free(),
       std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto hold = MachineHold::of(c.session, c.myDevice);
    EXPECT_EQ(hold, c.hold);
    EXPECT_EQ(hold.title(), c.title);
    EXPECT_EQ(hold.caption(), c.caption);
  }
}

// Each entry reads name=device/holder, sorted by name and joined with commas. Machine c has a
// holder but no device, so it counts as free and is left out. The vector lists b before a to show
// that the order of the input does not matter; without sorting, equal holds could look like a
// change.
TEST(MachineHold, SignaturesListHeldMachinesSorted) {
  std::map<std::string, ActiveSession> sessions = {{"b", {"d2", std::nullopt, "Bo"}},
                                                   {"a", {"d1", std::nullopt, std::nullopt}},
                                                   {"c", {"", std::nullopt, "free"}}};
  EXPECT_EQ(MachineHold::workspaceSignature(sessions), "a=d1/,b=d2/Bo");
  EXPECT_EQ(MachineHold::workspaceSignature(std::nullopt), "");
  std::vector<MachineView> machines(3);
  machines[0].machine.name = "b";
  machines[0].machine.activeSession = ActiveSession{"d2", std::nullopt, "Bo"};
  machines[1].machine.name = "a";
  machines[1].machine.activeSession = ActiveSession{"d1", std::nullopt, std::nullopt};
  machines[2].machine.name = "c";
  EXPECT_EQ(MachineHold::machinesSignature(machines), "a=d1/,b=d2/Bo");
}

using MachineHoldsWatchTests = MachinesModelTest;

TEST_F(MachineHoldsWatchTests, ReadsAWorkspaceAgainOnlyWhenItsHoldsChanged) {
  // The machine is held by d1 without a name, so the first load already amounts to the signature
  // gpu-1=d1/.
  h.usMachines.addMachine("w1", machine("gpu-1", "running", {{"active_session", {{"device_id", "d1"}}}}));
  h.euMachines.addMachine("w2", machine("eu-1", "running"));
  load({{"w1", std::nullopt}, {"w2", "eu-central-1"}});
  const std::string usBase = h.us.baseUrl(), euBase = h.eu.baseUrl();
  // What the last read shows already: nothing to do.
  model->noteHolds({{"w1", std::nullopt, "gpu-1=d1/"}}, usBase);
  h.settle();
  EXPECT_EQ(h.reads(h.usMachines, "w1"), 1);
  // Changed: one read; the same signature again: none.
  model->noteHolds({{"w1", std::nullopt, ""}}, usBase);
  ASSERT_TRUE(h.drive([&] { return h.reads(h.usMachines, "w1") == 2; }));
  // The fake still lists d1 as the holder, so the re-read machines disagree with the empty
  // signature. The model must remember the signature it acted on, or it would read again at each
  // repeat.
  model->noteHolds({{"w1", std::nullopt, ""}}, usBase);
  h.settle();
  EXPECT_EQ(h.reads(h.usMachines, "w1"), 2);
  // A base only speaks for its own workspaces; unknown workspaces are ignored.
  model->noteHolds({{"w2", "eu-central-1", "eu-1=dx/"}, {"w9", std::nullopt, "x=y/"}}, usBase);
  h.settle();
  EXPECT_EQ(h.reads(h.euMachines, "w2"), 1);
  // The same signature that the wrong base sent is now acted on, which shows that the ignored
  // message was not remembered as seen.
  model->noteHolds({{"w2", "eu-central-1", "eu-1=dx/"}}, euBase);
  ASSERT_TRUE(h.drive([&] { return h.reads(h.euMachines, "w2") == 2; }));
}

// A workspace without a region lives on the default base and adds nothing to the watched list; the
// regional one adds its base.
TEST_F(MachineHoldsWatchTests, WatchesEveryRegionalBaseButTheDefaultOne) {
  testing::FakeWorkspaceWatch euWatch(h.eu);
  h.euMachines.addMachine("w2", machine("eu-1", "running"));
  load({{"w1", std::nullopt}});
  EXPECT_TRUE(model->watchedBases().empty());
  load({{"w1", std::nullopt}, {"w2", "eu-central-1"}});
  EXPECT_EQ(model->watchedBases(), std::vector<std::string>{h.eu.baseUrl()});
  ASSERT_TRUE(
      h.drive([&] { return euWatch.connections(testing::FakeWorkspaceWatch::listPath).size() == 1; }));
  // The token travels in the query of the watch, never in a log line of ours.
  EXPECT_EQ(
      testing::FakeWorkspaceWatch::rawToken(euWatch.connections(testing::FakeWorkspaceWatch::listPath)[0]),
      "tok");
  // The first reads must be finished before the push, so that the second read counted below is
  // caused by the pushed hold.
  h.settle();
  euWatch.pushList(R"({"workstations":[{"id":"w2","status":"running","region":"eu-central-1",
                     "machine_sessions":{"eu-1":{"device_id":"d9","held_by":"Bo"}}}]})");
  ASSERT_TRUE(h.drive([&] { return h.reads(h.euMachines, "w2") == 2; }));
  // Stopping has to clear the watched bases as well, so no regional watch outlives the model's
  // work.
  model->stop();
  EXPECT_TRUE(model->watchedBases().empty());
}

}  // namespace
}  // namespace quarro::app::machines_testing
