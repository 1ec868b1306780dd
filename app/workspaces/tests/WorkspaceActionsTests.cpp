// Creating, renaming and deleting workspaces, capacity per region, and the spend-cap prompt with its save,
// retry and checkout, against two fake regions.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <nlohmann/json.hpp>

#include "quarro/platform/foundation/NotificationCenter.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"

#include "workspaces/WorkspaceScreen.hpp"
#include "workspaces/tests/WorkspacesTestSupport.hpp"

namespace quarro::app::workspaces_testing {
namespace {

using namespace std::chrono_literals;
using testing::Reply;
using Reason = WorkstationsViewModel::CapPrompt::Reason;

// Drives the model's actions against a US and an EU fake region and checks three things: the
// published fields, the requests each region recorded and the pages opened. Most tests sign in
// first, which loads a list and gives the model its session, then set a route's reply and run one
// action to its end. Replies are replaced between steps to turn a failure into a success on the
// same model, so a test also shows what a later action clears or keeps. The last test goes through
// the whole screen instead of calling the model.
const testing::Headers kJson{{"Content-Type", "application/json"}};

class WorkspaceActionsTest : public WorkspacesModelTest {
 protected:
  // The list has to be set before the load reads it. Tests that need another region or more cards
  // pass their own list.
  void signIn(const std::string& list = workspace("a", "running")) {
    h.list(list);
    h.run(model->load(h.session));
  }
  // A coroutine has no plain return value for h.run to hand back, so the result goes through a
  // reference. That is sound because create() keeps the variable alive until the run is over.
  static Async<void> createInto(WorkstationsViewModel& m, std::optional<std::string> name, bool& out) {
    std::vector<std::string> access{std::string("u-bea")};
    // Everything but the name is fixed; the organization and the access list are looked for again
    // in the recorded body.
    out = co_await m.create(std::move(name), std::string("1080p60"), std::string("org-1"), std::move(access),
                            false);
  }
  bool create(std::optional<std::string> name) {
    bool out = false;
    h.run(createInto(*model, std::move(name), out));
    return out;
  }
  // None means that no create was sent, an empty string that one went out without a name. The US
  // region is read before the EU one, so if both had a create the EU's name would be returned,
  // whatever their order in time.
  std::optional<std::string> lastCreateName() {
    std::optional<std::string> out;
    for (auto* region : {&h.us, &h.eu})
      for (auto& r : region->requests())
        if (r.method == "POST" && r.path == "/v1/workstations") {
          auto body = nlohmann::json::parse(r.body);
          out = body.value("name", std::string());
        }
    return out;
  }
};

// A region's own capacity answer comes first, and the list reply stands in for a region without
// one.
TEST_F(WorkspaceActionsTest, CapacityPerRegionFallsBackToTheListReply) {
  h.fastest = "eu-central-1";
  // The US capacity request fails on purpose, which forces the questions about that region back to
  // the list reply.
  h.us.route("GET", "/v1/capacity", Reply{500, {}, ""});
  h.eu.route("GET", "/v1/capacity",
             Reply{200, kJson,
                   R"({"region":"eu-central-1","can_provision":false,"size_availability":{"b1":false}})"});
  // The list reply says that provisioning works and "xl" is taken, the reverse of the EU answer on
  // both points, so each result below shows which source was used.
  h.list(workspace("a", "running", R"("region":"us-east-1")"),
         R"("can_provision":true,"size_availability":{"xl":false})");
  h.run(model->load(h.session));
  EXPECT_EQ(model->createRegion.get(), "eu-central-1");
  EXPECT_EQ(model->capacityByRegion.get().size(), 1u);  // the failed region is left out
  struct Case {
    std::string question;
    bool answer;
  };
  auto eu = std::optional<std::string>("eu-central-1");
  auto us = std::optional<std::string>("us-east-1");
  // The comparisons run while the table is built. "xl" in the EU shows a rule that is easy to
  // miss: the EU has its own entry, that entry does not mention "xl", so the size counts as
  // available and the list reply's false is not consulted. In the US, which has no entry, the same
  // size is unavailable.
  for (auto& c : std::vector<Case>{
           {"provision eu", model->canProvisionIn(eu) == false},
           {"provision us falls back", model->canProvisionIn(us) == true},
           {"provision none", model->canProvisionIn(std::nullopt) == true},
           {"provision empty", model->canProvisionIn(std::string()) == true},
           {"b1 in eu", model->isSizeAvailable("b1", eu) == false},
           {"xl in eu is missing so available", model->isSizeAvailable("xl", eu) == true},
           {"xl from the list reply", model->isSizeAvailable("xl", us) == false},
           {"unknown size", model->isSizeAvailable("zz", us) == true},
           {"create without catalogue", model->canCreate(eu) == model->canProvisionIn(eu)},
       })
    EXPECT_TRUE(c.answer) << c.question;
  EXPECT_EQ(model->region("a"), "us-east-1");

  // A later refresh where the EU region fails forgets it.
  h.eu.route("GET", "/v1/capacity", Reply{500, {}, ""});
  // The refresh replaces the map instead of merging into it. With both regions failing it ends up
  // empty, so an old EU refusal does not linger.
  h.run(model->load(h.session));
  EXPECT_TRUE(model->capacityByRegion.get().empty());
}

// The name is trimmed, then measured, and a refused one causes no request.
TEST_F(WorkspaceActionsTest, CreateChecksTheNameBeforeAnythingIsSent) {
  signIn();
  h.us.route("POST", "/v1/workstations", Reply{201, kJson, workspace("new", "provisioning")});
  // The two sides of the limit: 80 characters are accepted, 81 are not.
  std::string eighty(80, 'a'), eightyOne(81, 'a');
  std::string wide;
  for (int i = 0; i < 80; ++i) wide += "\u00e9";  // 80 characters, 160 bytes
  struct Case {
    std::optional<std::string> name;
    bool created;
    std::optional<std::string> nameError, sent;
  };
  // The fourth name is 83 characters as typed, with two spaces before and a newline after, yet it
  // is accepted and sent as 80, so trimming comes before the length check. The last has 160 bytes
  // but passes, so the limit counts characters.
  for (auto& c : std::vector<Case>{
           {std::nullopt, false, "Give the workspace a name.", std::nullopt},
           {" \n\t", false, "Give the workspace a name.", std::nullopt},
           {eightyOne, false, "Keep it under 80 characters.", std::nullopt},
           {"  " + eighty + "\n", true, std::nullopt, eighty},
           {wide, true, std::nullopt, wide},
       }) {
    // Forgets the creates of earlier rounds, so that a refused name really yields no sent name.
    h.us.clearRequests();
    EXPECT_EQ(create(c.name), c.created);
    // The fourth case follows a refusal, so its empty error also shows that a new create clears
    // the old sentence.
    EXPECT_EQ(model->createNameError.get(), c.nameError);
    EXPECT_EQ(lastCreateName(), c.sent);
    EXPECT_FALSE(model->creating.get());
  }
  EXPECT_EQ(model->lastCreatedID.get(), "new");
  // Two of the five names were accepted, and the counter rises just for those.
  EXPECT_EQ(model->createCompleted.get(), 2);
  // The new workspace is already provisioning, so there is no payment to send the user to.
  EXPECT_TRUE(h.opened.empty());
}

// A workspace that comes back as pending payment makes the model open its checkout page by itself.
TEST_F(WorkspaceActionsTest, CreateGoesToTheFastestRegionAndOpensTheCheckoutWhenPaymentIsDue) {
  signIn();
  // Changed after the sign-in, so the create must follow the region that is fastest now.
  h.fastest = "eu-central-1";
  // The id contains a space to show that it is encoded on its way into the address, where it
  // becomes "w%201".
  h.eu.route("POST", "/v1/workstations", Reply{201, kJson, workspace("w 1", "pending_payment")});
  EXPECT_TRUE(create("Lab"));
  EXPECT_EQ(h.count(h.us, "POST", "/v1/workstations"), 0);
  EXPECT_EQ(h.opened,
            std::vector<std::string>{"https://web.quarro.test/dashboard/checkout/w%201?return=app"});
  std::optional<nlohmann::json> body;
  for (auto& r : h.eu.requests())
    if (r.method == "POST" && r.path == "/v1/workstations") body = nlohmann::json::parse(r.body);
  ASSERT_TRUE(body);
  EXPECT_EQ(body->value("org_id", ""), "org-1");
  EXPECT_EQ((*body)["access"], nlohmann::json::array({"u-bea"}));
  EXPECT_EQ(model->createCompleted.get(), 1);
}

// Sorts refusals by where the user sees them. A 400 that mentions the name, in any case of
// letters, goes beside the name field; another server sentence is the general error; a reply
// without one gets a standard sentence; a 402 with a known code raises the prompt.
TEST_F(WorkspaceActionsTest, CreateRefusalsSaySentencesOrRaiseTheCapPrompt) {
  signIn();
  struct Case {
    Reply reply;
    std::optional<std::string> nameError, error;
    bool prompt, retry, fixed;
  };
  for (auto& c : std::vector<Case>{
           {Reply{400, kJson, R"({"error":"Name already taken"})"}, "Name already taken", std::nullopt, false,
            false, false},
           {Reply{400, kJson, R"({"error":"that NAME is odd"})"}, "that NAME is odd", std::nullopt, false,
            false, false},
           {Reply{400, kJson, R"({"error":"Region full"})"}, std::nullopt, "Region full", false, false,
            false},
           {Reply{500, {}, ""}, std::nullopt, "Couldn't create the workspace. Please try again.", false,
            false, false},
           {Reply{402, kJson, R"({"code":"spend_cap_reached","error":"cap"})"}, std::nullopt, std::nullopt,
            true, true, false},
           {Reply{402, kJson, R"({"code":"credit_exhausted","error":"credit"})"}, std::nullopt, std::nullopt,
            true, false, true},
       }) {
    // Removes the prompt of the round before. The two error fields are left alone, so the cases
    // also show that a create clears what the last one wrote.
    model->capPrompt = std::nullopt;
    h.us.route("POST", "/v1/workstations", c.reply);
    EXPECT_FALSE(create("Lab"));
    EXPECT_EQ(model->createNameError.get(), c.nameError) << c.reply.body;
    EXPECT_EQ(model->createError.get(), c.error) << c.reply.body;
    // Stops here on a mismatch, since the lines below read the prompt's contents and need it to
    // exist.
    ASSERT_EQ(model->capPrompt.get().has_value(), c.prompt) << c.reply.body;
    if (c.prompt) {
      EXPECT_EQ(model->capPrompt.get()->reason, Reason::create);
      // A reached cap can be raised, so its prompt carries the create to repeat. Exhausted credit
      // cannot be lifted that way: its cap is marked fixed and there is no retry.
      EXPECT_EQ(static_cast<bool>(model->capPrompt.get()->retry), c.retry);
      EXPECT_EQ(model->capPrompt.get()->cap.fixed, c.fixed);
      EXPECT_TRUE(model->capPrompt.get()->cap.reached);
    }
  }
}

// The prompt remembers the refused create; a saved cap sends it again, and a failed save leaves
// everything ready for another try.
TEST_F(WorkspaceActionsTest, SavingTheCapRetriesTheCreateThenReloads) {
  signIn();
  h.us.route("POST", "/v1/workstations", Reply{402, kJson, R"({"code":"spend_cap_reached","error":"cap"})"});
  // Spaces around the name are given on purpose: the retry must send the trimmed "Lab".
  EXPECT_FALSE(create("  Lab  "));
  ASSERT_TRUE(model->capPrompt.get());
  h.us.route("PUT", "/v1/billing/spend-cap", Reply{500, {}, ""});
  h.run(model->saveSpendCap(20000));
  EXPECT_EQ(model->capError.get(), "Couldn't save the cap. Try again.");
  // The prompt survives the failed save, and with it the create still to be retried.
  EXPECT_TRUE(model->capPrompt.get());
  EXPECT_FALSE(model->savingCap.get());

  h.us.route("PUT", "/v1/billing/spend-cap", Reply{204, {}, ""});
  h.us.route("POST", "/v1/workstations", Reply{201, kJson, workspace("new", "provisioning")});
  // Makes index 0 below the successful save, not the failed one before it.
  h.us.clearRequests();
  // Zero turns the cap off, yet it is an ordinary value in the request: the body must hold
  // cap_cents 0, not leave it out.
  h.run(model->saveSpendCap(0));
  EXPECT_FALSE(model->capPrompt.get());
  EXPECT_FALSE(model->capError.get());
  EXPECT_FALSE(model->savingCap.get());
  auto sent = h.us.requests();
  // The list's watch reconnects on its own schedule; only the save and the retried create count here.
  std::erase_if(sent, [](const auto& r) { return r.path == "/v1/workstations/watch"; });
  // At least two, because the reload after the retry adds requests of its own. Stopping here also
  // protects the indexing that follows.
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[0].path, "/v1/billing/spend-cap");
  EXPECT_EQ(sent[0].query, "");
  EXPECT_EQ(nlohmann::json::parse(sent[0].body), nlohmann::json({{"cap_cents", 0}}));
  EXPECT_EQ(sent[1].path, "/v1/workstations");
  // The list reload uses the same path as the create, so the name in the body is what proves that
  // the retry came directly after the save.
  EXPECT_EQ(nlohmann::json::parse(sent[1].body).value("name", ""), "Lab");
  EXPECT_EQ(model->lastCreatedID.get(), "new");
}

// The model stores the time of the last reach it noted under a key holding the account id, and
// raises a prompt just for a later one.
TEST_F(WorkspaceActionsTest, AReachIsPromptedOncePerAccount) {
  auto cap = [](bool reached, std::int64_t at) {
    SpendCap c;
    c.capCents = 5000;
    c.reached = reached;
    c.reachedAt = at;
    return c;
  };
  model->accountId = "u-ada";
  model->noteSpendCap(cap(false, 100));
  // Reached but with time 0, which counts as no known reach: nothing is shown and nothing stored.
  model->noteSpendCap(cap(true, 0));
  EXPECT_FALSE(model->capPrompt.get());
  EXPECT_EQ(h.defaults.integer("quarro.spendCapSeen.u-ada"), std::nullopt);

  // Time 100 with nothing stored is new, so it is prompted and stored. After that neither 100 nor
  // 90 is later than the stored 100, and both stay silent.
  model->noteSpendCap(cap(true, 100));
  ASSERT_TRUE(model->capPrompt.get());
  EXPECT_EQ(model->capPrompt.get()->reason, Reason::reached);
  // No action was refused here, so there is nothing to repeat once the cap is saved.
  EXPECT_FALSE(model->capPrompt.get()->retry);
  EXPECT_EQ(h.defaults.integer("quarro.spendCapSeen.u-ada"), 100);
  model->capPrompt = std::nullopt;
  model->noteSpendCap(cap(true, 100));  // the same reach again
  model->noteSpendCap(cap(true, 90));   // an older one
  EXPECT_FALSE(model->capPrompt.get());

  // A later reach while another prompt shows is remembered, never prompted.
  model->capPrompt = WorkstationsViewModel::CapPrompt{"other", cap(true, 1), Reason::create, {}};
  // The time 200 is later than 100 and gets stored, but the prompt on screen is not replaced; the
  // user may be in the middle of answering it.
  model->noteSpendCap(cap(true, 200));
  EXPECT_EQ(model->capPrompt.get()->id, "other");
  EXPECT_EQ(h.defaults.integer("quarro.spendCapSeen.u-ada"), 200);
  model->capPrompt = std::nullopt;
  // Closing the other prompt does not bring the missed one back, because 200 is already stored.
  model->noteSpendCap(cap(true, 200));
  EXPECT_FALSE(model->capPrompt.get());

  // Another account on this computer still hears of its own reach.
  model->accountId = "u-bea";
  // 150 is earlier than the 200 stored for the first account but still prompts, as the second
  // account has its own key with nothing in it.
  model->noteSpendCap(cap(true, 150));
  EXPECT_TRUE(model->capPrompt.get());
}

// A model given no store keeps what it prompted in the app's own (this test binary's, under a folder of its
// own): a list that reports a reached cap raises the prompt instead of taking the app down.
TEST(WorkspaceSpendCap, AModelGivenNoStorePromptsWithTheStandardOne) {
  WorkspacesHarness h;
  auto services = h.services();
  // Takes the default from a temporary Services. The next line checks that it refers to the shared
  // standard store itself, so the reference stays good when the temporary is gone.
  services.defaults = WorkstationsViewModel::Services{}.defaults;
  EXPECT_EQ(services.defaults.get(), &platform::defaults::DefaultsStore::standard());
  // With nothing stored the reach is placed at 1000; a run that finds 1000 uses 2000, which is
  // again later and so prompts.
  auto& standard = platform::defaults::DefaultsStore::standard();
  // Later than any reach an earlier run of this binary noted.
  std::int64_t reachedAt = standard.integer("quarro.spendCapSeen.u-cap").value_or(0) + 1000;
  h.list(workspace("a", "running"), R"("spend_cap":{"cap_cents":100,"spent_cents":100,"reached":true,)"
                                    R"("reached_at":)" +
                                        std::to_string(reachedAt) + "}");
  WorkstationsViewModel model(services);
  // Set before the load, because the reach in the list reply is noted under the account known at
  // that moment.
  model.accountId = "u-cap";
  h.run(model.load(h.session));
  ASSERT_TRUE(model.capPrompt.get());
  EXPECT_EQ(model.capPrompt.get()->reason, Reason::reached);
  EXPECT_EQ(model.capPrompt.get()->cap.reachedAt, reachedAt);
  EXPECT_EQ(standard.integer("quarro.spendCapSeen.u-cap"), reachedAt);
}

// The watch repeats the spend cap in its messages, so closing the prompt must not make the next
// message raise it again.
TEST_F(WorkspaceActionsTest, ListMessagesCarryingTheSameReachPromptOnce) {
  signIn();
  // A message pushed before the model's socket is connected would reach nobody.
  ASSERT_TRUE(h.drive([&] { return h.usWatch.connections(h.usWatch.listPath).size() == 1; }));
  std::string message =
      R"({"workstations":[)" + workspace("a", "running") +
      R"(],"spend_cap":{"cap_cents":100,"spent_cents":100,"reached":true,"reached_at":77}})";
  h.usWatch.pushList(message);
  ASSERT_TRUE(h.drive([&] { return model->capPrompt.get().has_value(); }));
  auto first = model->capPrompt.get()->id;
  model->capPrompt = std::nullopt;
  h.usWatch.pushList(message);
  // The changed status serves as a marker. Messages are handled in order and the spend cap before
  // the cards, so once the card shows paused both repeats of the reach have been dealt with, and
  // checking for no prompt is meaningful.
  h.usWatch.pushList(R"({"workstations":[)" + workspace("a", "paused") +
                     R"(],"spend_cap":{"cap_cents":100,"spent_cents":100,"reached":true,"reached_at":77}})");
  ASSERT_TRUE(h.drive([&] { return card("a")->status == WorkstationStatus::paused; }));
  EXPECT_FALSE(model->capPrompt.get());
  EXPECT_FALSE(first.empty());
}

// The id goes in as one encoded path segment.
TEST_F(WorkspaceActionsTest, CheckoutAddresses) {
  EXPECT_EQ(model->checkoutUrl("ws-1"), "https://web.quarro.test/dashboard/checkout/ws-1?return=app");
  // The slashes become %2F and the question mark %3F, so such an id can neither change the path
  // nor start the query early; the equals sign needs no encoding there.
  EXPECT_EQ(model->checkoutUrl("a/../b?x=1"),
            "https://web.quarro.test/dashboard/checkout/a%2F..%2Fb%3Fx=1?return=app");
  model->openCheckout("ws-1");
  // Forming the two addresses above opened nothing; the one page comes from openCheckout.
  EXPECT_EQ(h.opened.size(), 1u);
}

// Workspace "e" lives in the EU, so its rename and delete have to reach that region's server, not
// the one the list came from.
TEST_F(WorkspaceActionsTest, RenameAndDeleteSaySentences) {
  signIn(workspace("a", "running") + "," + workspace("e", "running", R"("region":"eu-central-1")"));
  struct Case {
    std::string name;
    Reply reply;
    std::optional<std::string> error;
    std::optional<std::string> sent;
  };
  // Renaming follows the same name rules as creating, trimming included. The server's own sentence
  // is shown when there is one, and a standard sentence when the reply is empty.
  for (auto& c : std::vector<Case>{
           {" \n ", Reply{204, {}, ""}, "Give the workspace a name.", std::nullopt},
           {std::string(81, 'x'), Reply{204, {}, ""}, "Keep it under 80 characters.", std::nullopt},
           {"  Render farm ", Reply{204, {}, ""}, std::nullopt, "Render farm"},
           {"Lab", Reply{409, kJson, R"({"error":"name taken"})"}, "name taken", "Lab"},
           {"Lab", Reply{500, {}, ""}, "Couldn't rename the workspace. Please try again.", "Lab"},
       }) {
    model->actionError = std::nullopt;
    h.eu.clearRequests();
    h.eu.route("PATCH", "/v1/workstations/e", c.reply);
    h.run(model->rename("e", c.name));
    EXPECT_EQ(model->actionError.get(), c.error) << c.name;
    // Stays empty when no PATCH was recorded, which is how a name refused before sending is told
    // from one the server refused.
    std::optional<std::string> sent;
    for (auto& r : h.eu.requests())
      if (r.method == "PATCH") sent = nlohmann::json::parse(r.body).value("name", "");
    EXPECT_EQ(sent, c.sent) << c.name;
  }

  model->actionError = std::nullopt;
  // The delay keeps the reply back long enough to look at the model while the delete is under way.
  h.eu.route("DELETE", "/v1/workstations/e", Reply{500, {}, "", 200ms});
  // Started, not run to its end, so the next line can see the id marked as being deleted before
  // the reply arrives.
  auto failing = h.start(model->deleteWorkspace("e"));
  EXPECT_TRUE(model->deletingIds.get().contains("e"));
  ASSERT_TRUE(h.drive([&] { return failing.isFinished(); }));
  EXPECT_EQ(model->actionError.get(), "Couldn't remove the workspace. Please try again.");
  EXPECT_TRUE(model->deletingIds.get().empty());
  // A failed delete must not leave the id among the deleted ones, since the workspace still
  // exists.
  EXPECT_TRUE(model->deletedIDs.empty());

  h.eu.route("DELETE", "/v1/workstations/e", Reply{204, {}, ""});
  // The server's list drops "e" as well, so a reload after the delete agrees with it.
  h.list(workspace("a", "running"));
  h.run(model->deleteWorkspace("e"));
  // The id moves from the ids being deleted to the deleted ones, where it stays after the action
  // is over.
  EXPECT_TRUE(model->deletedIDs.contains("e"));
  EXPECT_TRUE(model->deletingIds.get().empty());
  EXPECT_EQ(ids(), std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace quarro::app::workspaces_testing

namespace quarro::app::workspaces_testing {
namespace {

// Lets the screen be built without real machines, jobs or environments: its answers are empty and
// connecting does nothing.
class EmptyNeighbours : public WorkspaceNeighbours {
 public:
  std::vector<std::string> machineStatuses(const std::string&) const override { return {}; }
  std::vector<std::string> liveMachineNames(const std::string&) const override { return {}; }
  int jobCount(const std::string&) const override { return 0; }
  int environmentVersions(const std::string&) const override { return 0; }
  int machineLimit(const std::string&) const override { return 0; }
  std::optional<std::string> connectingId() const override { return std::nullopt; }
  void connect(const WorkstationCardData&) override {}
  std::optional<platform::ui::View> saveEnvironmentButton(const std::string&) const override {
    return std::nullopt;
  }
  platform::ui::View applicationsBlock(const WorkstationCardData&) const override { return {}; }
  platform::ui::View environmentBlock(const std::string&) const override { return {}; }
};

// Posts the notification of a return from the checkout twice and expects two reloads, not one for
// both.
TEST_F(WorkspaceActionsTest, EachReturnFromTheCheckoutReloadsTheList) {
  signIn();
  EmptyNeighbours neighbours;
  platform::ui::HeadlessHost host(
      h.main, h.clock,
      [&] {
        return platform::ui::View(WorkspaceScreen{
            h.session, model.get(), &neighbours, std::string("a"), WorkspaceSection::workspace, {}, h.main});
      },
      {1280, 800});
  host.settle();
  // Counted after the screen has settled, so that requests made while it opened are not taken for
  // reloads.
  int before = h.count(h.us, "GET", "/v1/workstations");
  platform::foundation::NotificationCenter::defaultCenter().post(WorkspaceScreen::checkoutReturned);
  platform::foundation::NotificationCenter::defaultCenter().post(WorkspaceScreen::checkoutReturned);
  // Notifications are delivered on the process's main executor.
  EXPECT_TRUE(h.drive([&] {
    // The harness drives its own main executor, so the process-wide one has to be polled here or
    // the notifications would never arrive.
    platform::dispatch::MainExecutor::shared().poll();
    host.settle();
    // Exactly two more than before: a reload that swallowed the second notification would stay at
    // one and the wait would fail.
    return h.count(h.us, "GET", "/v1/workstations") == before + 2;
  }));
}

}  // namespace
}  // namespace quarro::app::workspaces_testing
