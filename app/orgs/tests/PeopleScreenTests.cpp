// The People page against the fake orchestrator on the headless host: what members and owners see, the row
// menus and invitations, the organization section's rows, the dialogs and their runner, the failure alert,
// the billing lookup before a transfer and the count of running machines.
#include "OrgsTestSupport.hpp"
#include "design/Palette.hpp"
#include "design/tests/DesignTestSupport.hpp"
#include "orgs/PeopleScreen.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"

namespace quarro::app {
namespace {

using namespace orgs_testing;
using namespace platform::ui;
using testing::node;

// Stands in for the machine list: the page reads it through the MachineActivity pointer it is
// given, so a test decides what counts as running by filling the map.
class FakeMachines : public MachineActivity {
 public:
  // Keyed by workspace id, not by name. Tests fill it before show(), so the first build already
  // sees the machines.
  std::map<std::string, std::vector<Machine>> byWorkspace;
  std::vector<Machine> machines(const std::string& workspaceId) const override {
    // A workspace without an entry gives an empty list, which lets tests leave out those they
    // don't care about. find() is used because operator[] would insert and cannot be called in a
    // const method.
    auto it = byWorkspace.find(workspaceId);
    return it == byWorkspace.end() ? std::vector<Machine>{} : it->second;
  }
  // Sets just the status and the user id in attachedBy, the two fields the removal test varies;
  // the rest of the Machine keeps its defaults.
  static Machine machine(std::string status, std::optional<std::string> by) {
    Machine m;
    m.status = std::move(status);
    m.attachedBy = std::move(by);
    return m;
  }
};

// Fixture that puts the People page on a headless host over the signed-in model. The page's
// builder captures this and reads workspaces and active at each build, so a test sets them before
// show(), or changes them later and makes the page rebuild. host is declared last and so is
// destroyed first, while everything its builder refers to is still alive.
class PeoplePage : public OrgsModelTest {
 public:
  FakeMachines machines;
  std::vector<WorkspaceRef> workspaces{{"w-render", "Render farm"}, {"w-design", "Design"}};
  std::optional<std::string> active;
  std::unique_ptr<HeadlessHost> host;

  // Signs in, builds the page for one organization and returns once its people are loaded or the
  // load has failed. Fields such as active, and refusals meant for the first load, have to be set
  // before this call.
  void show(const std::string& orgId = kAcme, Appearance appearance = Appearance::light) {
    signIn();
    // The organization is looked up again at each build, so a renamed or changed one reaches the
    // page. If the model does not hold it, an empty Org is shown instead of dereferencing nothing.
    host = std::make_unique<HeadlessHost>(
        h.main, h.clock,
        [this, orgId] {
          auto org = model->org(orgId).value_or(Org{});
          return View(PeopleScreen{h.session, model.get(), &machines, org, workspaces, active, h.main})
              .modifier(paletteTheme());
        },
        Size{1280, 800}, appearance);
    // Both ends of the load are awaited. After a refused load peopleOrgId can still name another
    // organization, so waiting for the id alone would not finish; the error ends the wait in that
    // case.
    h.drive([&] { return model->peopleOrgId.get() == orgId || model->peopleState->error(); });
    settle();
  }
  // Lets the page's tasks talk to the fake until the page has not changed for 100 ms (bounded).
  void settle() {
    // Counts consecutive rounds without a rebuild. Five rounds of 20 ms make the 100 ms of quiet,
    // and one rebuild in between starts the count again at 0. The five second limit ends the loop
    // for a page that keeps rebuilding, without failing the test by itself.
    int quiet = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds{5};
    while (quiet < 5 && std::chrono::steady_clock::now() < end) {
      host->settle();
      auto before = (*host)->rebuildCount();
      // The predicate is constantly false, so this waits out its 20 ms instead of returning early,
      // giving answers from the fake time to arrive.
      h.drive([] { return false; }, std::chrono::milliseconds{20});
      host->settle();
      quiet = (*host)->rebuildCount() == before ? quiet + 1 : 0;
    }
  }
  // A label can match nodes that are not buttons. Keeping those with the button role makes the
  // size and the indexes of the result usable in assertions.
  std::vector<NodeInfo> buttons(const std::string& label) {
    std::vector<NodeInfo> out;
    for (auto& n : (*host)->findAll(Query::label(label)))
      if (n.role == "button") out.push_back(n);
    return out;
  }
  bool shows(const std::string& text) { return (*host)->find(Query::text(text)).has_value(); }
  // A text that isn't found is reported with its wording, but the test goes on, since this is an
  // EXPECT. The page is settled before returning, so the caller can assert at once.
  void click(const std::string& text) {
    EXPECT_TRUE((*host)->click(Query::text(text))) << text;
    settle();
  }
  // Clicks the middle of the node's frame, for buttons that share a label and can be told apart
  // only by their accessibility value. The frame is the one recorded when the node was found, so
  // look the node up again after anything that moves the layout.
  void clickNode(const NodeInfo& n) {
    Point p{n.frame.x + n.frame.width / 2, n.frame.y + n.frame.height / 2};
    (*host)->handle(MouseDown{p});
    (*host)->handle(MouseUp{p});
    settle();
  }
  // The row menu of the person with this display name.
  bool openMenu(const std::string& name) {
    // Every row menu has the label "More"; the person's name is in its accessibility value, which
    // is what picks the row.
    for (auto& n : (*host)->findAll(Query::label("More")))
      if (n.accessibilityValue == name) {
        // Returning straight after the click matters: the opened menu may change the page, and the
        // remaining nodes in the list describe it as it was before.
        clickNode(n);
        return true;
      }
    // No menu for that name is a result and not a failure, so callers wrap the call in ASSERT_TRUE
    // before clicking a menu entry.
    return false;
  }
  // The people who have a row menu, in the order the nodes are found. A menu without a value
  // appears as an empty string, so it still breaks an exact comparison.
  std::vector<std::string> moreValues() {
    std::vector<std::string> out;
    for (auto& n : (*host)->findAll(Query::label("More"))) out.push_back(n.accessibilityValue.value_or(""));
    return out;
  }
};

// A plain member gets the list of people and the Leave row, but no Invite, row menus, invitations,
// Rename or Delete.
TEST_F(PeoplePage, AMemberSeesTheListsWithoutControls) {
  seedAcme(h.usOrgs, /*userOwns=*/false);
  show();
  EXPECT_TRUE(shows("Everyone in Acme. Only an owner can invite people or change what they can use."));
  EXPECT_FALSE(shows("Invite"));
  EXPECT_TRUE(moreValues().empty());
  EXPECT_FALSE(shows("Invitations"));
  EXPECT_FALSE(shows("eve@acme.test"));
  EXPECT_TRUE(shows("Leave Acme"));
  EXPECT_TRUE(shows("You lose Render farm and Design. An owner can invite you back."));
  EXPECT_FALSE(shows("Rename"));
  EXPECT_FALSE(shows("Delete Acme"));

  // The page does not learn of a change to this plain vector, so the model's change signal is sent
  // by hand to get a rebuild. With no workspaces to name, the Leave text drops its first sentence.
  workspaces.clear();
  model->objectWillChange();
  settle();
  EXPECT_TRUE(shows("An owner can invite you back."));
}

// Checks the order of rows and which menu entries each role gets. The user is an owner here, but
// another person carries signup_creator, which removes the Transfer and Delete rows.
TEST_F(PeoplePage, TheUserComesFirstAndMenusFollowRoles) {
  seedAcme(h.usOrgs);
  h.usOrgs.addPerson(
      kAcme, {{"sub", "u-founder"}, {"name", "Fay Founder"}, {"role", "owner"}, {"signup_creator", true}});
  show();
  // The order on screen is judged by the vertical position of the two names: a smaller y is higher
  // up.
  double ada = node(*host, Query::text("Ada Quill")).frame.y,
         bea = node(*host, Query::text("Bea Lund")).frame.y;
  EXPECT_LT(ada, bea);  // listed third by the reply, shown first
  EXPECT_TRUE(shows("you"));
  // No menu on the user's own row nor on the sign-up creator's.
  EXPECT_EQ(moreValues(), (std::vector<std::string>{"Bea Lund", "Cal Reyes", "dee@acme.test"}));
  // Somebody else's sign-up organization: only Rename and Leave.
  EXPECT_TRUE(shows("Rename"));
  EXPECT_TRUE(shows("Leave Acme"));
  EXPECT_FALSE(shows("Transfer Acme"));
  EXPECT_FALSE(shows("Delete Acme"));

  // Bea is a member, so she can be made owner and has a workspace list to edit. Cal, below, is an
  // owner: he can be made member, and has no Workspaces entry because an owner sees every
  // workspace.
  ASSERT_TRUE(openMenu("Bea Lund"));
  EXPECT_TRUE(shows("Make owner"));
  EXPECT_TRUE(shows("Workspaces\u2026"));
  EXPECT_TRUE(shows("Remove from Acme"));
  (*host)->pressKey(Key::escape);
  // The first menu has to be gone before the next opens, or its entries could satisfy or break the
  // checks meant for Cal's.
  settle();
  ASSERT_TRUE(openMenu("Cal Reyes"));
  EXPECT_TRUE(shows("Make member"));
  EXPECT_FALSE(shows("Workspaces\u2026"));
  EXPECT_TRUE(shows("Remove from Acme"));
  click("Make member");
  // Exactly one request: a click that sent the role change twice would fail here.
  EXPECT_EQ(h.count(h.us, "PUT", "/v1/orgs/org-acme/people/u-cal/role"), 1);
}

// Checks the organization section for an owner, first on the seeded organization, then on a small
// one where the two counts that hold back Delete are varied separately.
TEST_F(PeoplePage, OrganizationRowsForOwners) {
  // An owner of an ordinary organization: all four rows; Delete waits for the workspaces to go.
  seedAcme(h.usOrgs);
  show();
  EXPECT_TRUE(
      shows("Everyone in Acme. An owner sees every workspace; a member sees the ones you give them."));
  for (auto t : {"Rename", "Transfer Acme", "Leave Acme", "Delete Acme"}) EXPECT_TRUE(shows(t)) << t;
  EXPECT_TRUE(
      shows("You lose every workspace in it. An owner can invite you back. The last owner transfers first."));
  // The label finds the button, while the text "Delete Acme" below finds the row's title, which
  // keeps its error colour although the button is disabled.
  auto del = node(*host, Query::label("Delete"));
  EXPECT_FALSE(del.enabled);
  EXPECT_EQ(node(*host, Query::text("Delete Acme")).color, testing::light(Palette::standard().error));
  EXPECT_TRUE(node(*host, Query::label("Transfer")).enabled);

  // listed is how many workspaces the page is handed; counted is the number in the organization's
  // own reply. The two can disagree, and Delete needs both to be zero.
  struct Case {
    std::size_t listed;
    int counted;
    bool enabled;
  };
  // One listed and none counted, or none listed and one counted, both keep Delete disabled; only 0
  // and 0 enable it.
  for (auto c : std::vector<Case>{{1, 0, false}, {0, 1, false}, {0, 0, true}}) {
    // Each case has its own harness, model and host, so nothing loaded for the previous case can
    // decide this one.
    OrgsHarness local;
    local.usOrgs.addOrg({{"id", "org-x"}, {"name", "X"}, {"role", "owner"}, {"workspaces", c.counted}});
    local.usOrgs.addPerson("org-x", {{"sub", "u-me"}, {"name", "Ada"}, {"role", "owner"}, {"you", true}});
    OrgsViewModel m(local.services());
    // The load has to finish before the page is built, because the builder below dereferences
    // m.org() without a check.
    local.run(m.load(local.session));
    std::vector<WorkspaceRef> listed(c.listed, WorkspaceRef{"w", "W"});
    HeadlessHost page(
        local.main, local.clock,
        [&] {
          // The builder captures these locals by reference. page is declared after them and so is
          // destroyed before them.
          return View(PeopleScreen{local.session, &m, &machines, *m.org(std::string("org-x")), listed,
                                   std::nullopt, local.main})
              .modifier(paletteTheme());
        },
        Size{1280, 800});
    page.settle();
    // The page is settled inside the predicate too, so that its own load is started and gets to
    // run while the wait goes on.
    local.drive([&] {
      page.settle();
      return m.peopleOrgId.get() == std::string("org-x");
    });
    page.settle();
    auto d = node(page, Query::label("Delete"));
    EXPECT_EQ(d.enabled, c.enabled) << c.listed << c.counted;
    // The tooltip is there exactly when the button is disabled, so it must not linger on a usable
    // Delete.
    EXPECT_EQ(d.tooltip.has_value(), !c.enabled);
    // Alone in it: nobody to transfer to.
    EXPECT_FALSE(node(page, Query::label("Transfer")).enabled);
  }
}

// The user owns the organization made at their own sign-up: the Leave and Delete rows give way to
// an explanation, and the Transfer text says they stay as a member.
TEST_F(PeoplePage, OwnSignupOrganization) {
  h.usOrgs.addOrg({{"id", "org-home"}, {"name", "Home"}, {"role", "owner"}, {"signup", true}});
  h.usOrgs.addPerson("org-home", {{"sub", "u-me"}, {"name", "Ada"}, {"role", "owner"}, {"you", true}});
  show("org-home");
  EXPECT_TRUE(
      shows("Everyone in Home, your own organization. An owner sees every workspace; a member sees the "
            "ones you give them."));
  EXPECT_TRUE(shows(
      "Your own organization, made when you signed up. You cannot leave or delete it, only transfer it."));
  EXPECT_TRUE(shows("Make someone in it the owner in your place. You stay as a member."));
  EXPECT_FALSE(shows("Leave Home"));
  EXPECT_FALSE(shows("Delete Home"));
}

// Covers how invitations are described and that a running action blocks only its own button. The
// seeded invitation was sent by the user; the one added here comes from another owner through a
// client, and its owner role is shown as "Every workspace".
TEST_F(PeoplePage, InvitationsAndTheirButtons) {
  seedAcme(h.usOrgs);
  h.usOrgs.addInvitation(kAcme, {{"id", "inv-2"},
                                 {"email", "gus@acme.test"},
                                 {"role", "owner"},
                                 {"invited_via", "claude-desktop"},
                                 {"invited_by", {{"sub", "u-cal"}, {"name", "Cal Reyes"}}}});
  show();
  EXPECT_TRUE(shows("Invitations"));
  EXPECT_TRUE(shows("Sent by you"));
  EXPECT_TRUE(shows("Sent by Cal Reyes through Claude"));
  EXPECT_TRUE(shows("Every workspace"));
  // The answer is held for 300 ms, longer than the roughly 100 ms of quiet that clickNode waits
  // for, so the buttons can be examined while the request is still running.
  h.usOrgs.delay("POST", "/v1/orgs/*/invitations/*/resend", std::chrono::milliseconds{300});
  for (auto& n : (*host)->findAll(Query::label("Resend")))
    std::cerr << "DBG " << n.role << " [" << n.accessibilityValue.value_or("-") << "] " << n.text << " "
              << n.enabled << "\n";
  for (auto& n : buttons("Resend"))
    if (n.accessibilityValue == "eve@acme.test") clickNode(n);
  // Only this invitation's Resend waits for its answer; Revoke stays usable.
  auto resends = buttons("Resend");
  // The assertion on the size guards the indexing below. Index 0 is the seeded invitation just
  // clicked and index 1 the added one.
  ASSERT_EQ(resends.size(), 2u);
  EXPECT_FALSE(resends[0].enabled);
  EXPECT_TRUE(resends[1].enabled);
  EXPECT_TRUE(node(*host, Query::label("Revoke")).enabled);
  // The delayed resend has to be over before Revoke is clicked, so that the second action starts
  // from an idle model.
  h.drive([&] { return !model->busy.get(); });
  settle();
  for (auto& n : buttons("Revoke"))
    if (n.accessibilityValue == "gus@acme.test") clickNode(n);
  EXPECT_FALSE(shows("gus@acme.test"));
}

// A row action has no dialog to show its error in, so the failure goes to actionError and appears
// as an alert.
TEST_F(PeoplePage, AFailedRowActionShowsTheAlert) {
  seedAcme(h.usOrgs);
  show();
  // A refusal answers one matching request, after which the fake replies normally again; the
  // retries in the tests below rely on this.
  h.usOrgs.refuse("PUT", "/v1/orgs/*/people/*/role", 500);
  ASSERT_TRUE(openMenu("Bea Lund"));
  click("Make owner");
  EXPECT_TRUE(shows("Action failed"));
  EXPECT_TRUE(shows("Couldn't change the role. Try again."));
  // Dismissing the alert also has to clear actionError in the model, since that is what brought it
  // up.
  click("OK");
  EXPECT_FALSE(model->actionError.get());
  EXPECT_FALSE(shows("Action failed"));
}

// Covers two failed loads with different outcomes: one when the held people belong to another
// organization, and one when they are those on screen.
TEST_F(PeoplePage, LoadingErrorAndRetry) {
  seedAcme(h.usOrgs);
  h.usOrgs.addPerson("org-home", {{"sub", "u-me"}, {"name", "Ada"}, {"you", true}});
  signIn();
  h.run(model->loadPeople("org-home"));  // people of another organization are held
  // With org-home's people still held, the first load for Acme fails. The page must show the error
  // and not the people of the other organization, which is why "Ada" is checked as well as "Bea
  // Lund".
  h.usOrgs.refuse("GET", "/v1/orgs/*/people", 500);
  show();
  EXPECT_FALSE(shows("Bea Lund"));
  EXPECT_FALSE(shows("Ada"));
  EXPECT_TRUE(shows("Couldn't load the people in this organization."));
  // The refusal is used up by now, so the same request succeeds.
  click("Retry");
  EXPECT_TRUE(shows("Bea Lund"));

  // A failed reload of the organization on screen keeps its people.
  h.usOrgs.refuse("GET", "/v1/orgs/*/people", 500);
  h.run(model->loadPeople(kAcme));
  settle();
  EXPECT_TRUE(shows("Bea Lund"));
  EXPECT_FALSE(shows("Retry"));
}

// A dialog shows its own failure and stays open, closes on success, and leaves nothing behind for
// the alert when it is cancelled.
TEST_F(PeoplePage, ADialogClosesOnSuccessAndKeepsItsFailure) {
  seedAcme(h.usOrgs);
  // Set before show(), since the invitation dialog ticks the window's open workspace; the request
  // body checked further down shows it arriving.
  active = "w-design";
  show();
  click("Invite");
  EXPECT_TRUE(shows("Invite to Acme"));
  (*host)->click(Query::role("textField"));
  (*host)->typeText("fay@acme.test");
  settle();
  // The reply's "already invited" is worded as "Already invited." inside the dialog, while
  // actionError stays empty so that the alert does not repeat it.
  h.usOrgs.refuse("POST", "/v1/orgs/*/invitations", 409, R"({"error":"already invited"})");
  click("Send invitation");
  EXPECT_TRUE(shows("Already invited."));
  EXPECT_TRUE(shows("Invite to Acme"));
  EXPECT_FALSE(model->actionError.get());
  // The second attempt needs no retyping: the dialog kept the address, and its success is what
  // closes it.
  click("Send invitation");
  EXPECT_FALSE(shows("Invite to Acme"));
  // The workspace open in the window was ticked for the invitation.
  auto sent = h.lastTo(h.us, "POST", "/v1/orgs/org-acme/invitations");
  ASSERT_TRUE(sent);
  // Only w-design is sent, although w-render is listed on the page too.
  EXPECT_EQ(Doc::parse(sent->body)["workspace_ids"], Doc({"w-design"}));
  EXPECT_TRUE(shows("fay@acme.test"));

  // A failure then Cancel: no alert afterwards.
  click("Rename");
  h.usOrgs.refuse("PATCH", "/v1/orgs/*", 500);
  click("Save");
  EXPECT_TRUE(shows("Couldn't rename the organization. Try again."));
  click("Cancel");
  EXPECT_FALSE(shows("Action failed"));
}

// When the dialog is gone before its request fails, the error has nowhere to appear in it, so the
// alert has to take over.
TEST_F(PeoplePage, AFailureAfterTheDialogWasDismissedIsStillShown) {
  seedAcme(h.usOrgs);
  show();
  click("Rename");
  // The delay and the refusal apply to the same PATCH: it answers with 500, but after 300 ms,
  // which leaves time to press Escape first.
  h.usOrgs.delay("PATCH", "/v1/orgs/*", std::chrono::milliseconds{300});
  h.usOrgs.refuse("PATCH", "/v1/orgs/*", 500);
  click("Save");
  (*host)->pressKey(Key::escape);  // dismissed while the request runs
  settle();
  // The dialog must already be closed while the request is still running; otherwise the failure
  // would have appeared inside it.
  EXPECT_FALSE(shows("Rename Acme"));
  h.drive([&] { return !model->busy.get(); });
  settle();
  EXPECT_TRUE(shows("Action failed"));
  EXPECT_TRUE(shows("Couldn't rename the organization. Try again."));
}

// A rename that succeeds after its dialog was dismissed must not close the invitation dialog
// opened meanwhile.
TEST_F(PeoplePage, ALateSuccessClosesOnlyItsOwnDialog) {
  seedAcme(h.usOrgs);
  show();
  click("Rename");
  h.usOrgs.delay("PATCH", "/v1/orgs/*", std::chrono::milliseconds{300});
  click("Save");
  (*host)->pressKey(Key::escape);
  settle();
  // Opened while the rename is still delayed, so its success arrives with a different dialog on
  // screen.
  click("Invite");
  h.drive([&] { return !model->busy.get(); });
  settle();
  EXPECT_TRUE(shows("Invite to Acme"));
}

// Opening the transfer dialog looks up the billing overview and adds a line about the card if
// there is one. A missing card or a failed lookup leaves the line out without blocking the dialog.
TEST_F(PeoplePage, TransferLooksUpTheCardFirst) {
  seedAcme(h.usOrgs);
  struct Case {
    std::optional<Doc> overview;  // none: the lookup fails
    std::optional<std::string> line;
  };
  // The first case has a brand, last digits and a card added by the user, so all the wording
  // appears. The second has a brand in capitals and no digits, giving a normally capitalised name
  // without dots. An empty overview and a failed lookup give no line.
  for (auto& c : std::vector<Case>{
           {Doc{{"payment_method", {{"brand", "visa"}, {"last4", "4242"}}},
                {"org", {{"card_added_by_you", true}}}},
            "Acme keeps paying with Visa \u2022\u2022\u2022\u2022 4242, the card you added, until Bea "
            "replaces it. "
            "Bea sees a reminder in Billing."},
           {Doc{{"payment_method", {{"brand", "AMERICAN EXPRESS"}}}},
            "Acme keeps paying with American Express until Bea replaces it."},
           {Doc::object(), std::nullopt},
           {std::nullopt, std::nullopt},
       }) {
    if (c.overview)
      h.usOrgs.setBillingOverview(*c.overview);
    else
      h.usOrgs.refuse("GET", "/v1/billing/overview", 500);
    // The page is built on the first pass only; later passes reopen the dialog on it, which shows
    // that a card from the previous lookup does not remain.
    if (!host) show();
    click("Transfer");
    EXPECT_TRUE(shows("Choose who owns it after you. It happens at once, and you stay as a member."))
        << (c.line ? *c.line : "no card");
    EXPECT_TRUE(shows("Transfer to Bea Lund"));
    // Each line of the dialog has its own bullet, so the count also catches an empty card line:
    // three with a card, two without.
    auto bullets = (*host)->findAll(Query::text("\u2022")).size();
    EXPECT_EQ(bullets, c.line ? 3u : 2u);
    if (c.line) {
      EXPECT_TRUE(shows(*c.line)) << *c.line;
    }
    click("Cancel");
  }
  auto lookup = h.lastTo(h.us, "GET", "/v1/billing/overview");
  ASSERT_TRUE(lookup);
  // The lookup must name the organization being transferred.
  EXPECT_EQ(lookup->query, "org=org-acme");
}

// The removal dialog tells which machines the person leaves running and which owner is told by
// email.
TEST_F(PeoplePage, RemovingCountsTheMachinesThePersonRuns) {
  seedAcme(h.usOrgs);
  // Of Bea's three machines here, the running and the provisioning one count and the paused one
  // does not, giving 2; Cal's is ignored. With the one in w-design, the text reads "2 machines in
  // Render farm and 1 in Design".
  machines.byWorkspace["w-render"] = {
      FakeMachines::machine("running", "u-bea"), FakeMachines::machine("provisioning", "u-bea"),
      FakeMachines::machine("paused", "u-bea"), FakeMachines::machine("running", "u-cal")};
  machines.byWorkspace["w-design"] = {FakeMachines::machine("running", "u-bea")};
  show();
  ASSERT_TRUE(openMenu("Bea Lund"));
  click("Remove from Acme");
  EXPECT_TRUE(shows("Remove Bea Lund from Acme?"));
  EXPECT_TRUE(
      shows("What Bea started keeps running: 2 machines in Render farm and 1 in Design. Pause them on "
            "Machines if you want them stopped."));
  // The other owner told is Cal: never the user, never the person removed.
  EXPECT_TRUE(shows("The other owner, Cal Reyes, gets an email saying you removed Bea."));
  click("Remove Bea Lund");
  EXPECT_FALSE(shows("Remove Bea Lund from Acme?"));
  EXPECT_FALSE(shows("Bea Lund"));

  // An empty user id matches no machine, and a workspace with a count of zero gets no entry at all
  // rather than a zero.
  EXPECT_TRUE(PeopleScreen::runningMachines("", workspaces, &machines).entries.empty());
  EXPECT_TRUE(PeopleScreen::runningMachines("u-bea", {{"w-unknown", "Unknown"}}, &machines).entries.empty());
}

// The page can list fewer workspaces than a member may use, and saving must not take away those it
// could not show.
TEST_F(PeoplePage, SavingAMembersWorkspacesKeepsTheUnlistedOnes) {
  seedAcme(h.usOrgs);
  show();
  ASSERT_TRUE(
      openMenu("dee@acme.test"));  // Dee may use Render farm and Archive; the page lists Render farm, Design
  click("Workspaces\u2026");
  EXPECT_TRUE(shows("What dee@acme.test can use"));
  // Ticks Design in addition to what Dee already has.
  click("Design");
  click("Save");
  auto sent = h.lastTo(h.us, "PUT", "/v1/orgs/org-acme/people/u-dee/workspaces");
  ASSERT_TRUE(sent);
  // Listed choices come first, in page order, then the unlisted w-archive, so saving did not drop
  // it.
  EXPECT_EQ(Doc::parse(sent->body)["workspace_ids"], Doc({"w-render", "w-design", "w-archive"}));
}

// Checks the page's static helpers without a host or a model.
TEST(PeopleScreen, SortingAndCardText) {
  auto person = [](std::string sub, bool you) {
    OrgPerson p;
    p.sub = std::move(sub);
    p.you = you;
    return p;
  };
  // The user moves to the front and the others keep their order: a, b, me, c becomes me, a, b, c.
  auto sorted =
      PeopleScreen::sorted({person("a", false), person("b", false), person("me", true), person("c", false)});
  std::vector<std::string> subs;
  for (auto& p : sorted) subs.push_back(p.sub);
  EXPECT_EQ(subs, (std::vector<std::string>{"me", "a", "b", "c"}));
  // No payment method gives no text; a brand without last digits gives the brand alone, with no
  // dots after it.
  EXPECT_FALSE(PeopleScreen::cardText(std::nullopt));
  PaymentMethod visa;
  visa.brand = "visa";
  EXPECT_EQ(PeopleScreen::cardText(visa), "Visa");
  visa.last4 = "4242";
  EXPECT_EQ(PeopleScreen::cardText(visa), "Visa \u2022\u2022\u2022\u2022 4242");
}

}  // namespace
}  // namespace quarro::app
