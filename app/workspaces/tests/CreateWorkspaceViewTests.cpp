// The create-workspace form: its wording by organization, rates and catalogue, the name field, the members it
// offers and sends, the capacity notice and the request it makes, on the headless host against the fakes.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "quarro/platform/ui/HeadlessHost.hpp"

#include "orgs/OrgsViewModel.hpp"
#include "workspaces/CreateWorkspaceView.hpp"
#include "workspaces/WorkspaceScreen.hpp"
#include "workspaces/tests/WorkspacesTestSupport.hpp"

namespace quarro::app::workspaces_testing {
namespace {

using platform::ui::HeadlessHost;
using platform::ui::Query;
using testing::Reply;

// Renders the create form on a headless host and checks what a user would see and what reaches the
// fake server. The fixture owns an organizations model beside the workspace model of its base;
// tests write the published fields of both directly, settle the host so the view catches up, then
// query or click. What the form sends is read back from the requests the fake US region recorded,
// and its closing callback is only counted, so the form stays on the host afterwards. The last
// test reaches the same form through the whole workspace screen.
const testing::Headers kJson{{"Content-Type", "application/json"}};
const char* kCardWording =
    "We take a card before the first one starts — nothing is paid up front, every minute is billed at the "
    "end of the month.";

// The id has to equal the one people() stores in peopleOrgId, or the list of people would belong
// to another organization than the form's.
Org organization(OrgRole role, bool chargeable = true) {
  Org o;
  o.id = "org-1";
  o.name = "Acme";
  o.role = role;
  o.payerChargeable = chargeable;
  return o;
}

OrgPerson person(std::string sub, std::string name, std::string email, OrgRole role = OrgRole::member) {
  OrgPerson p;
  p.sub = std::move(sub);
  p.name = std::move(name);
  p.email = std::move(email);
  p.role = role;
  return p;
}

// The numbers reappear as text and in requests: 0.125 is shown as "$0.125/hr", 15 cents as
// "$0.15", and "1440p60" is sent as stream_quality. The id "b1" is the key the capacity test uses
// for the base size.
Catalog catalogue() {
  Catalog c;
  c.base.id = "b1";
  c.base.hourlyUsd = 0.125;
  c.storageCentsPerGbMonth = 15;
  c.streamQualityDefault = "1440p60";
  return c;
}

class CreateWorkspaceViewTest : public WorkspacesModelTest {
 protected:
  // Built by a lambda called on the spot, which may use the harness because the base fixture is
  // constructed before this member. The region argument is ignored, so organization requests go to
  // the US fake and are recorded there with the workspace ones.
  OrgsViewModel orgs{[this] {
    OrgsViewModel::Services s;
    s.defaults = h.defaults;
    s.clock = h.clock;
    std::string url = h.us.baseUrl();
    s.clients.baseUrl = [url](std::optional<std::string_view>) { return url; };
    return s;
  }()};
  // How often the form asked to be closed. Cancel adds one, and so does a rise of the model's
  // createCompleted.
  int done = 0;

  // The list reply has to be in place before the load asks for it. The load also gives the model
  // its session.
  void signIn() {
    h.list(workspace("a", "running"));
    h.run(model->load(h.session));
  }
  // Fills the published fields without a request, so a test can change the membership while a form
  // is open.
  void people(std::vector<OrgPerson> list) {
    OrgPeople p;
    p.role = OrgRole::owner;
    p.people = std::move(list);
    orgs.people = p;
    orgs.peopleOrgId = std::string("org-1");
  }
  // The builder copies the organization and flags because the host outlives this call and builds
  // the view again later. Settling first means that the caller's first query sees a finished form.
  std::unique_ptr<HeadlessHost> form(std::optional<Org> org, bool heading, std::optional<bool> rates) {
    auto host = std::make_unique<HeadlessHost>(
        h.main, h.clock,
        [this, org, heading, rates] {
          return platform::ui::View(
              CreateWorkspaceView{model.get(), &orgs, org, heading, rates, [this] { ++done; }, h.main});
        },
        platform::ui::Size{1280, 800});
    host->settle();
    return host;
  }
  // Gives the body of the last create the US fake recorded, or none if there was none. Earlier
  // creates count too, so a test with several rounds clears the requests between them.
  std::optional<nlohmann::json> sent() {
    std::optional<nlohmann::json> body;
    for (auto& r : h.us.requests())
      if (r.method == "POST" && r.path == "/v1/workstations") body = nlohmann::json::parse(r.body);
    return body;
  }
};

// Covers the wording as a table. Rates left unset still show the prices, while false swaps them
// for the card sentence. A false and an unknown invoice split both give the plain billing
// sentence, and a form without heading has neither title nor Cancel.
TEST_F(CreateWorkspaceViewTest, WordingFollowsTheOrganizationTheRatesAndTheCatalogue) {
  struct Case {
    std::string name;
    std::optional<Org> org;
    bool heading;
    std::optional<bool> rates;
    std::optional<bool> invoiceSplit;
    bool catalogue;
    std::vector<std::string> shown, absent;
  };
  for (auto& c : std::vector<Case>{
           {"dialog without organization",
            std::nullopt,
            true,
            std::nullopt,
            true,
            true,
            {"New workspace",
             "Your files, your programs and your machines live in it. An account can hold more than one.",
             "$0.125/hr", "$0.15",
             "It gets a section of its own on the monthly invoice, with its own subtotal.", "Cancel",
             "Create workspace"},
            {kCardWording}},
           {"dialog in an organization without split",
            organization(OrgRole::member),
            true,
            std::nullopt,
            false,
            true,
            {"New workspace in Acme",
             "Your files, your programs and your machines live in it. Acme pays for it.",
             "Everything is billed at the end of the month."},
            {kCardWording}},
           {"dialog in an organization with split",
            organization(OrgRole::member),
            true,
            std::nullopt,
            true,
            true,
            {"It gets a section of its own on Acme's monthly invoice."},
            {}},
           {"no catalogue",
            std::nullopt,
            true,
            std::nullopt,
            std::nullopt,
            false,
            {"—", "Everything is billed at the end of the month."},
            {"$0.15"}},
           {"first run without rates",
            std::nullopt,
            false,
            false,
            true,
            true,
            {kCardWording},
            {"New workspace", "Cancel", "$0.125/hr", "Workspace", "Storage"}},
       }) {
    // The model is shared by the cases, so both fields are written in each round; writing an empty
    // catalogue is what removes the one set by the case before.
    model->invoiceSplit = c.invoiceSplit;
    model->catalog = c.catalogue ? std::optional(catalogue()) : std::nullopt;
    auto host = form(c.org, c.heading, c.rates);
    for (auto& text : c.shown) EXPECT_TRUE((*host)->find(Query::text(text))) << c.name << ": " << text;
    for (auto& text : c.absent) EXPECT_FALSE((*host)->find(Query::text(text))) << c.name << ": " << text;
  }
}

TEST_F(CreateWorkspaceViewTest, TheNameIsCutAtEightyAndEditingClearsItsSentence) {
  // Set by hand in place of a refused create, so the sentence is there before the first keystroke.
  model->createNameError = std::string("Give the workspace a name.");
  auto host = form(std::nullopt, true, std::nullopt);
  EXPECT_TRUE((*host)->find(Query::text("Give the workspace a name.")));
  EXPECT_TRUE((*host)->click(Query::role("textField")));
  (*host)->typeText(std::string(100, 'x'));
  host->settle();
  // Typing alone clears the error, with no new create, and the usual hint about renaming takes its
  // place.
  EXPECT_FALSE(model->createNameError.get());
  EXPECT_TRUE(
      (*host)->find(Query::text("You can rename it later. Its address is minted now and never changes.")));
  auto field = (*host)->find(Query::role("textField"));
  ASSERT_TRUE(field);
  // Of the 100 characters typed the first 80 stay: input that is too long is cut, not refused as a
  // whole.
  EXPECT_EQ(field->text, std::string(80, 'x'));
}

// Ticks two members, removes one from the organization while the form is open, and expects the
// request to name just the one who is left.
TEST_F(CreateWorkspaceViewTest, CreateSendsTheTickedMembersStillListedAndTheCheckoutFlag) {
  signIn();
  model->catalog = catalogue();
  h.us.route("POST", "/v1/workstations", Reply{201, kJson, workspace("new", "provisioning")});
  struct Case {
    std::string name;
    std::optional<bool> rates;
    bool checkout;
  };
  // Unset rates show prices and must send require_checkout as false; rates set to false show the
  // card sentence and must send true.
  for (auto& c : std::vector<Case>{{"rates shown", std::nullopt, false}, {"card wording", false, true}}) {
    // The full list is put back in each round, because the round before cut it down to two. The
    // three members cover the label's fallbacks: Bea has a name, Cy has just an address, and Dee
    // has neither and shows as "Someone".
    people({person("u-own", "Olga", "olga@acme.test", OrgRole::owner),
            person("u-bea", "Bea", "bea@acme.test"), person("u-cy", "", "cy@acme.test"),
            person("u-dee", "", "")});
    // Without this, sent() could return the body of the previous round and hide a create that
    // never went out.
    h.us.clearRequests();
    done = 0;
    auto host = form(organization(OrgRole::owner), true, c.rates);
    for (auto text : {"Who else can use it · optional", "Bea", "cy@acme.test", "Someone"})
      EXPECT_TRUE((*host)->find(Query::text(text))) << c.name << ": " << text;
    // The owner is among the people but is not offered as a choice.
    EXPECT_FALSE((*host)->find(Query::text("Olga"))) << c.name;
    EXPECT_TRUE((*host)->click(Query::text("Bea")));
    EXPECT_TRUE((*host)->click(Query::text("cy@acme.test")));
    host->settle();
    // Cy leaves the organization before the form is sent.
    people(
        {person("u-own", "Olga", "olga@acme.test", OrgRole::owner), person("u-bea", "Bea", "bea@acme.test")});
    // Lets the open form take in the shorter list before it is sent; Cy was ticked by then.
    host->settle();
    EXPECT_TRUE((*host)->click(Query::role("textField")));
    (*host)->typeText("Lab");
    EXPECT_TRUE((*host)->click(Query::text("Create workspace")));
    // Waits for two closing calls because a rise of createCompleted accounts for just one, as
    // ACreateFinishedElsewhereClosesTheForm shows. Waiting for creating to drop as well lets the
    // create end before the host goes away with this round.
    EXPECT_TRUE(h.drive([&] {
      host->settle();
      return done >= 2 && !model->creating.get();
    })) << c.name;
    auto body = sent();
    ASSERT_TRUE(body) << c.name;
    EXPECT_EQ(body->value("name", ""), "Lab");
    EXPECT_EQ(body->value("org_id", ""), "org-1");
    EXPECT_EQ(body->value("stream_quality", ""), "1440p60");
    // Compares the whole array, so both a leftover Cy and an unticked Dee would fail it.
    EXPECT_EQ((*body)["access"], nlohmann::json::array({"u-bea"})) << c.name;
    // The default is the opposite of the expected value, so a body without the field fails in both
    // rounds instead of passing by luck.
    EXPECT_EQ(body->value("require_checkout", !c.checkout), c.checkout) << c.name;
  }
}

// An owner is offered the people, a plain member is not, and the form must not even ask for them.
TEST_F(CreateWorkspaceViewTest, AMemberLoadsNoPeopleAndSeesNoMembers) {
  auto host = form(organization(OrgRole::member), true, std::nullopt);
  // Moves the clock on so that a request started late, after a delay, would be recorded too.
  host->advance(std::chrono::seconds(5));
  for (auto& r : h.us.requests()) EXPECT_EQ(r.path.find("/people"), std::string::npos) << r.path;
  EXPECT_FALSE((*host)->find(Query::text("Who else can use it · optional")));
}

// Two causes disable the button: the base size being taken and provisioning being off. They differ
// in the notice but share the tooltip.
TEST_F(CreateWorkspaceViewTest, CapacityDisablesTheButtonWithItsHelpAndNotice) {
  struct Case {
    std::string name;
    bool provision;
    std::map<std::string, bool> sizes;
    std::optional<std::string> notice;
  };
  // Names "b1" as the base size, which is what makes the entry for "b1" below matter to the form.
  model->catalog = catalogue();
  for (auto& c : std::vector<Case>{
           {"free", true, {}, std::nullopt},
           {"base size busy", true, {{"b1", false}}, "Every machine is in use — check back soon."},
           {"no provisioning", false, {}, "All resources are busy right now"}}) {
    model->canProvision = c.provision;
    model->sizeAvailability = c.sizes;
    auto host = form(std::nullopt, true, std::nullopt);
    auto button = (*host)->find(Query::text("Create workspace"));
    ASSERT_TRUE(button) << c.name;
    // The expected notice doubles as the expected state: a case without one must leave the button
    // enabled and without tooltip.
    EXPECT_EQ(button->enabled, !c.notice) << c.name;
    if (!c.notice) {
      EXPECT_FALSE(button->tooltip) << c.name;
    }
    if (c.notice) {
      EXPECT_TRUE((*host)->find(Query::text(*c.notice))) << c.name;
      EXPECT_EQ(button->tooltip, "All resources are busy right now") << c.name;
    }
  }
  // Capacity is restored first, so that the create under way is the sole reason left for a
  // disabled button.
  model->canProvision = true;
  model->sizeAvailability = {};
  model->creating = true;
  auto host = form(std::nullopt, true, std::nullopt);
  auto button = (*host)->find(Query::text("Creating…"));
  ASSERT_TRUE(button);
  EXPECT_FALSE(button->enabled);
  EXPECT_DOUBLE_EQ(button->opacity, 0.7);
}

// The form watches the model's counter, not just its own request, so a create that it did not send
// closes it as well.
TEST_F(CreateWorkspaceViewTest, ACreateFinishedElsewhereClosesTheForm) {
  auto host = form(std::nullopt, true, std::nullopt);
  // Raises the counter by one relative to its present value, since it is the change that the form
  // reacts to.
  model->createCompleted = model->createCompleted.get() + 1;
  host->settle();
  EXPECT_EQ(done, 1);
  EXPECT_TRUE((*host)->click(Query::text("Cancel")));
  EXPECT_EQ(done, 2);
}

// Gives the screen empty answers about machines, jobs and environments, so that a test sees the
// workspace part alone. Connecting does nothing.
class NoNeighbours : public WorkspaceNeighbours {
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

// Without an organization, or with one whose payer cannot be charged, the first-run form shows the
// card sentence and asks for a checkout; with a chargeable payer it shows the rates and asks for
// none.
TEST_F(CreateWorkspaceViewTest, TheFirstRunFormAsksForACardUnlessTheOrganizationCanBeCharged) {
  h.us.route("POST", "/v1/workstations", Reply{201, kJson, workspace("new", "provisioning")});
  struct Case {
    std::string name;
    std::optional<Org> org;
    bool checkout;
  };
  for (auto& c : std::vector<Case>{{"no organization", std::nullopt, true},
                                   {"payer not chargeable", organization(OrgRole::member, false), true},
                                   {"payer chargeable", organization(OrgRole::member, true), false}}) {
    // An empty list is what brings up the first-run page. It is loaded again in each round so that
    // the create of the round before leaves nothing behind.
    h.list("");
    h.run(model->load(h.session));
    h.us.clearRequests();
    // Declared before the host, which keeps a pointer to it through the view, so it is destroyed
    // after the host.
    NoNeighbours neighbours;
    HeadlessHost host(
        h.main, h.clock,
        [&] {
          return platform::ui::View(WorkspaceScreen{h.session,
                                                    model.get(),
                                                    &neighbours,
                                                    std::nullopt,
                                                    WorkspaceSection::workspace,
                                                    {},
                                                    h.main,
                                                    {},
                                                    &orgs,
                                                    c.org});
        },
        platform::ui::Size{1280, 800});
    host.settle();
    EXPECT_TRUE(host->find(Query::text("No workspace yet"))) << c.name;
    // The card sentence and the storage rate exclude each other: this line and the next expect
    // exactly one of them.
    EXPECT_EQ(host->find(Query::text(kCardWording)).has_value(), c.checkout) << c.name;
    EXPECT_EQ(host->find(Query::text("Storage")).has_value(), !c.checkout) << c.name;
    EXPECT_FALSE(host->find(Query::text("Cancel"))) << c.name;
    EXPECT_TRUE(host->click(Query::role("textField")));
    host->typeText("Lab");
    EXPECT_TRUE(host->click(Query::text("Create workspace")));
    // The screen hands out no closing callback to count here, so the wait is for the recorded
    // request and for the end of the create.
    EXPECT_TRUE(h.drive([&] {
      host.settle();
      return sent().has_value() && !model->creating.get();
    })) << c.name;
    auto body = sent();
    ASSERT_TRUE(body) << c.name;
    EXPECT_EQ(body->value("require_checkout", !c.checkout), c.checkout) << c.name;
  }
}

}  // namespace
}  // namespace quarro::app::workspaces_testing
