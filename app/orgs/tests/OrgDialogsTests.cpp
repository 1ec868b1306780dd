// The invite, organization, membership and account dialogs on the headless host: their texts, enabling
// rules, what each hands its presenter, and the consequence texts behind them.
#include "design/tests/DesignTestSupport.hpp"
#include "orgs/DeleteAccountDialog.hpp"
#include "orgs/DeleteOrgDialog.hpp"
#include "orgs/InviteDialog.hpp"
#include "orgs/LeaveCopy.hpp"
#include "orgs/LeaveOrgDialog.hpp"
#include "orgs/NewOrganizationDialog.hpp"
#include "orgs/PersonWorkspacesDialog.hpp"
#include "orgs/RemoveCopy.hpp"
#include "orgs/RemovePersonDialog.hpp"
#include "orgs/RenameOrgDialog.hpp"
#include "orgs/TransferCopy.hpp"
#include "orgs/TransferDialog.hpp"
#include "orgs/WhoCanUseDialog.hpp"
#include "quarro/platform/ui/Published.hpp"

namespace quarro::app {
namespace {

using namespace testing;

// Hosts one dialog; `busy` is watched so flipping it redraws.
struct Stage : ObservableObject {
  Published<bool> busy{*this, false};
  // Starts as loading, so a dialog bound to it shows its waiting state first. A test then assigns
  // a loaded or failed value to play the answer arriving.
  Published<LoadState<WorkspacePeople>> people{*this, LoadState<WorkspacePeople>::loading()};
};

// Takes a builder instead of a finished dialog because the view is built again on redraw; that is
// how a fresh `stage.busy.get()` reaches the dialog. The tests' builders capture locals by
// reference, so whatever they capture has to be declared before the host and outlive it.
std::unique_ptr<HeadlessHost> host(std::function<View()> dialog) {
  return std::make_unique<HeadlessHost>([dialog] { return dialog().width(440).modifier(paletteTheme()); },
                                        Size{600, 800});
}

// Clicks the middle of the field at index `field`, counted among the text fields found, then types
// at the caret. Existing text is kept: typing "   " and then "Acme " leaves "   Acme ".
void typeInto(HeadlessHost& h, int field, const std::string& text) {
  auto fields = h->findAll(Query::role("textField"));
  // Guards the indexing below. A fatal assertion returns from this helper only, so the calling
  // test carries on without the text having been typed.
  ASSERT_GT(int(fields.size()), field);
  auto f = fields[std::size_t(field)].frame;
  Point p{f.x + f.width / 2, f.y + f.height / 2};
  h->handle(MouseDown{p});
  h->handle(MouseUp{p});
  h->typeText(text);
  // Lets the typed text take effect before the caller queries the tree.
  h.settle();
}

// Finds the control by its visible text, so the title has to match the label as currently drawn,
// including any name in it.
bool enabled(HeadlessHost& h, const std::string& title) {
  return node(h, Query::text(title)).enabled;
}

// The order matters: it is neither alphabetical by id nor by name, so a result in list order can
// be told apart from a sorted one.
std::vector<WorkspaceRef> workspaces() {
  return {{"w-render", "Render farm"}, {"w-design", "Design"}, {"w-archive", "Archive"}};
}

// Fills in just what the dialogs under test need; the remaining fields of OrgPerson keep their
// defaults.
OrgPerson person(std::string sub, std::string name, std::string email, OrgRole role,
                 std::vector<WorkspaceRef> ws = {}) {
  OrgPerson p;
  p.sub = std::move(sub);
  p.name = std::move(name);
  p.email = std::move(email);
  p.role = role;
  p.workspaces = std::move(ws);
  return p;
}

TEST(InviteDialog, AddressCheck) {
  for (auto [email, valid] : std::vector<std::pair<std::string, bool>>{
           {"", false},
           {"@acme.test", false},
           {"first.last@acme", false},
           {"ada@.", true},
           {"ada@acme.", true},
           {"ada lovelace@acme.test", true},
           {"ada@acme@x.test", true},
           {" \t\u00a0ada@acme.test\u2003", true},
           {"\n@acme.test", true},  // a line break is not trimmed: it stands before the "@"
       }) {
    // Streaming the address names the failing row, which the loop would otherwise hide.
    EXPECT_EQ(InviteDialog::validEmail(email), valid) << email;
  }
}

TEST(InviteDialog, SendsTheTrimmedAddressRoleAndTicksInListOrder) {
  Stage stage;
  // One record per send, so the test can check both how often the callback ran and what it was
  // given.
  struct Sent {
    std::string email;
    OrgRole role;
    std::vector<std::string> ids;
  };
  std::vector<Sent> sent;
  auto h = host([&] {
    return InviteDialog{"Acme",
                        workspaces(),
                        std::string("w-missing"),
                        stage.busy.get(),
                        std::nullopt,
                        [] {},
                        [&](std::string e, OrgRole r, std::vector<std::string> ids) {
                          sent.push_back({e, r, ids});
                        }};
  });
  EXPECT_TRUE((*h)->find(Query::text("Invite to Acme")));
  // The field is still empty, and an empty address is not valid.
  EXPECT_FALSE(enabled(*h, "Send invitation"));
  typeInto(*h, 0, "  Ada@Acme.test ");
  EXPECT_TRUE(enabled(*h, "Send invitation"));
  // Nothing ticked by the unknown preselection; tick in the opposite order of the list.
  (*h)->click(Query::text("Archive"));
  (*h)->click(Query::text("Render farm"));
  // The ticks have to be settled before the send button is clicked, since its handler hands over
  // the ticks the dialog holds by then.
  h->settle();
  (*h)->click(Query::text("Send invitation"));
  // Fatal, because the lines below index into `sent`.
  ASSERT_EQ(sent.size(), 1u);
  // The blanks around the address are gone, but the capital A stays: the address is trimmed, not
  // lowercased.
  EXPECT_EQ(sent[0].email, "Ada@Acme.test");
  // No role was clicked yet, so this is the dialog's starting choice.
  EXPECT_EQ(sent[0].role, OrgRole::member);
  // "Archive" was ticked first, yet "w-render" leads: ids follow the workspace list, not the order
  // of the clicks. The unknown id "w-missing" is not passed on either.
  EXPECT_EQ(sent[0].ids, (std::vector<std::string>{"w-render", "w-archive"}));

  // Owner: the block goes, the ticks stay and are still handed over.
  (*h)->click(Query::text("Owner"));
  h->settle();
  EXPECT_FALSE((*h)->find(Query::text("Workspaces they can use")));
  // The warning about shared files is still shown for an owner, although the list of workspaces is
  // not.
  EXPECT_TRUE((*h)->find(Query::text(
      "Whoever can use a workspace can read every file in it, including what other people left there.")));
  (*h)->click(Query::text("Send invitation"));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].role, OrgRole::owner);
  EXPECT_EQ(sent[1].ids, (std::vector<std::string>{"w-render", "w-archive"}));
  (*h)->click(Query::text("Member"));
  h->settle();
  // Going back to Member brings the block back, so hiding it is a matter of the chosen role and
  // can be undone.
  EXPECT_TRUE((*h)->find(Query::text("Workspaces they can use")));

  // Busy: the send button is disabled even for a valid address; the fields still take input.
  stage.busy = true;
  h->settle();
  EXPECT_FALSE(enabled(*h, "Send invitation"));
  // Cancel stays available while a send is in progress.
  EXPECT_TRUE(enabled(*h, "Cancel"));
  EXPECT_TRUE(node(*h, Query::role("textField")).enabled);
}

TEST(InviteDialog, PreselectionAndNoWorkspaces) {
  // Both dialogs below assign to this one variable, so it holds the ids of the latest send.
  std::vector<std::string> ids{"x"};
  auto h = host([&] {
    return InviteDialog{"Acme",
                        workspaces(),
                        std::string("w-design"),
                        false,
                        std::nullopt,
                        [] {},
                        [&](std::string, OrgRole, std::vector<std::string> i) { ids = i; }};
  });
  typeInto(*h, 0, "ada@acme.test");
  (*h)->click(Query::text("Send invitation"));
  EXPECT_EQ(ids, (std::vector<std::string>{"w-design"}));

  // With no workspaces to offer the block is left out even for a member, and the invitation can
  // still be sent.
  auto none = host([&] {
    return InviteDialog{"Acme",
                        {},
                        std::nullopt,
                        false,
                        std::nullopt,
                        [] {},
                        [&](std::string, OrgRole, std::vector<std::string> i) { ids = i; }};
  });
  EXPECT_FALSE((*none)->find(Query::text("Workspaces they can use")));
  typeInto(*none, 0, "ada@acme.test");
  (*none)->click(Query::text("Send invitation"));
  // The first dialog left "w-design" here, so an empty list shows that the second callback ran and
  // handed over nothing.
  EXPECT_TRUE(ids.empty());
}

TEST(NewOrganizationDialog, NameEnablesCreateAndEveryChangeIsReported) {
  Stage stage;
  // Counts reports from the field, whether or not the new text is a usable name.
  int changes = 0;
  std::vector<std::string> created;
  auto h = host([&] {
    return NewOrganizationDialog{stage.busy.get(), std::nullopt, [&] { ++changes; }, [] {},
                                 [&](std::string n) { created.push_back(n); }};
  });
  EXPECT_FALSE(enabled(*h, "Create organization"));
  typeInto(*h, 0, "   ");
  // A name of blanks alone does not count as a name, but typing it is still reported as a change.
  EXPECT_FALSE(enabled(*h, "Create organization"));
  EXPECT_EQ(changes, 1);  // one change per typed run
  typeInto(*h, 0, "Acme ");
  EXPECT_TRUE(enabled(*h, "Create organization"));
  (*h)->click(Query::text("Create organization"));
  // The name is handed over exactly as typed, with the three blanks from the first run and the
  // trailing one. Trimming, if wanted, is left to whoever receives it.
  EXPECT_EQ(created, (std::vector<std::string>{"   Acme "}));
  // Three blanks plus the five characters of "Acme " make eight, so the last backspace empties the
  // field.
  for (int i = 0; i < 8; ++i) (*h)->pressKey(Key::backspace);
  h->settle();
  // Two typed runs and eight single backspaces make ten reports.
  EXPECT_EQ(changes, 1 + 1 + 8);  // the change that empties the field is reported too
  stage.busy = true;
  h->settle();
  // While busy the button's caption changes, so it has to be looked up by this text and not by
  // "Create organization".
  EXPECT_TRUE((*h)->find(Query::text("Creating\u2026")));
}

TEST(RenameOrgDialog, OpensWithTheCurrentName) {
  std::vector<std::string> saved;
  Org org;
  org.id = "org-acme";
  org.name = "Acme";
  auto h = host([&] {
    return RenameOrgDialog{org, false, std::nullopt, [] {}, [&](std::string n) { saved.push_back(n); }};
  });
  EXPECT_TRUE((*h)->find(Query::text("Rename Acme")));
  // The unchanged name is enough to enable Save; no edit is required first.
  EXPECT_TRUE(enabled(*h, "Save"));
  (*h)->click(Query::text("Save"));
  EXPECT_EQ(saved, (std::vector<std::string>{"Acme"}));
}

// The comparison is case-sensitive and wants the whole name, but blanks and tabs around the typed
// text are ignored.
TEST(DeleteOrgDialog, TheExactNameEnablesDelete) {
  std::vector<std::string> deleted;
  Org org;
  org.name = "Acme";
  struct Case {
    std::string typed;
    bool enabled;
  };
  // Each row gets its own host, so the field starts empty and nothing typed for an earlier row is
  // left in it.
  for (auto& c : std::vector<Case>{{"acme", false}, {"Acm", false}, {"  Acme\t", true}}) {
    auto h = host([&] {
      return DeleteOrgDialog{org, false, std::nullopt, [] {}, [&](std::string n) { deleted.push_back(n); }};
    });
    typeInto(*h, 0, c.typed);
    EXPECT_EQ(enabled(*h, "Delete organization"), c.enabled) << c.typed;
    (*h)->click(Query::text("Delete organization"));
  }
  // Delete was clicked in all three rounds, yet there is one entry: a disabled button does not
  // call back. The entry is "Acme" without the blanks and tab that were typed around it.
  EXPECT_EQ(deleted, (std::vector<std::string>{"Acme"}));
}

TEST(LeaveCopy, SubtitleBulletsAndMail) {
  // The three people cover the fallbacks for naming somebody: the name if there is one, else the
  // email address, else "Someone".
  std::vector<PersonRef> none, one{{"u1", "Cal Reyes", ""}},
      three{{"u1", "Cal", ""}, {"u2", "", "dee@acme.test"}, {"u3", "", ""}};
  // One row holds the inputs and both expected texts, so the subtitle and the bullets are checked
  // against the same situation.
  struct Case {
    std::vector<std::string> workspaces;
    bool owner, started;
    std::string subtitle;
    std::vector<std::string> bullets;
  };
  // An owner loses "every workspace", whatever the list says. With no workspaces and no ownership
  // the lines about keys and devices drop out. The line about what keeps running appears when
  // `started` is set, and the way back in is the last bullet in all three rows.
  for (auto& c : std::vector<Case>{
           {{"Render farm"},
            true,
            false,
            "You lose every workspace in Acme the moment you confirm.",
            {"Your SSH keys leave every machine in Acme.",
             "The laptops and phones you paired stop connecting to those machines.",
             "To come back, an owner invites you again."}},
           {{},
            false,
            true,
            "You have no workspace in Acme yet. Leaving takes you out of it.",
            {"What you started keeps running, and the owners can see it.",
             "To come back, an owner invites you again."}},
           {{"Render farm", "Design"},
            false,
            false,
            "You lose Render farm and Design the moment you confirm.",
            {"Your SSH keys leave every machine in Render farm and Design.",
             "The laptops and phones you paired stop connecting to those machines.",
             "To come back, an owner invites you again."}},
       }) {
    EXPECT_EQ(LeaveCopy::subtitle(c.workspaces, "Acme", c.owner), c.subtitle);
    EXPECT_EQ(LeaveCopy::bullets(c.workspaces, "Acme", c.owner, c.started), c.bullets);
  }
  // With no owners to tell there is no sentence at all, not an empty one.
  EXPECT_FALSE(LeaveCopy::mailLine(none));
  EXPECT_EQ(LeaveCopy::mailLine(one), "The owner, Cal Reyes, gets an email saying you left.");
  EXPECT_EQ(LeaveCopy::mailLine(three),
            "The owners, Cal, dee@acme.test and Someone, get an email saying you left.");
}

TEST(LeaveOrgDialog, ShowsTheCopyAndLeaves) {
  int left = 0;
  auto h = host([&] {
    // No workspaces, not an owner, nothing started: the barest case, which leaves just the bullet
    // about being invited again.
    return LeaveOrgDialog{"Acme", {},           false, false,          {{"u1", "Cal Reyes", ""}},
                          false,  std::nullopt, [] {}, [&] { ++left; }};
  });
  EXPECT_TRUE((*h)->find(Query::text("Leave Acme?")));
  EXPECT_TRUE((*h)->find(Query::text("To come back, an owner invites you again.")));
  // One bullet character is drawn per line of the copy, so counting them counts the lines.
  EXPECT_EQ((*h)->findAll(Query::text("\u2022")).size(), 1u);
  EXPECT_TRUE((*h)->find(Query::text("The owner, Cal Reyes, gets an email saying you left.")));
  (*h)->click(Query::text("Leave Acme"));
  EXPECT_EQ(left, 1);
}

TEST(TransferCopy, CardOwnerAndLines) {
  // No billing data gives the same answer as billing data without any person in it, checked
  // further down.
  EXPECT_EQ(TransferCopy::cardOwner(std::nullopt),
            TransferCopy::CardOwner{TransferCopy::CardOwner::Unknown{}});
  BillingOrg org;
  // This holder has neither name nor email, so it cannot be shown and the lookup moves on to
  // `cardAddedBy`.
  org.cardHolder = PersonRef{"u1", "", ""};
  org.cardAddedBy = PersonRef{"u2", "Bea Lund", ""};
  EXPECT_EQ(TransferCopy::cardOwner(org),
            TransferCopy::CardOwner{TransferCopy::CardOwner::Named{"Bea Lund"}});
  // The flag wins over the people: `cardAddedBy` still names Bea Lund, but the answer turns to
  // You.
  org.cardAddedByYou = true;
  EXPECT_EQ(TransferCopy::cardOwner(org), TransferCopy::CardOwner{TransferCopy::CardOwner::You{}});
  EXPECT_EQ(TransferCopy::cardOwner(BillingOrg{}),
            TransferCopy::CardOwner{TransferCopy::CardOwner::Unknown{}});

  auto bea = person("u-bea", "Bea Lund", "", OrgRole::member);
  auto cal = person("u-cal", "Cal Reyes", "", OrgRole::owner);
  using CO = TransferCopy::CardOwner;
  // Without a card there is no line about paying, and without workspaces the second line stops at
  // "You become a member."
  EXPECT_EQ(
      TransferCopy::bullets(bea, {}, "Acme", std::nullopt, CO{}),
      (std::vector<std::string>{"Bea becomes an owner: the card, the invoices, the people, every workspace.",
                                "You become a member."}));
  // An owner as target changes the first line, since ownership is nothing new to Cal. The reminder
  // in Billing is mentioned here because the card is yours; the two cases below, with the card
  // added by Dee or by someone unknown, end without it.
  EXPECT_EQ(TransferCopy::bullets(cal, {"Render farm", "Design"}, "Acme",
                                  "Visa \u2022\u2022\u2022\u2022 4242", CO{CO::You{}}),
            (std::vector<std::string>{"Cal already owns it, so only your seat changes.",
                                      "You become a member, and keep Render farm and Design.",
                                      "Acme keeps paying with Visa \u2022\u2022\u2022\u2022 4242, the card "
                                      "you added, until Cal replaces it. "
                                      "Cal sees a reminder in Billing."}));
  EXPECT_EQ(TransferCopy::bullets(bea, {}, "Acme", "Visa", CO{CO::Named{"Dee"}}).back(),
            "Acme keeps paying with Visa, the card Dee added, until Bea replaces it.");
  // When nobody can be named as having added the card, that clause is dropped and the rest of the
  // sentence stays.
  EXPECT_EQ(TransferCopy::bullets(bea, {}, "Acme", "Visa", CO{}).back(),
            "Acme keeps paying with Visa until Bea replaces it.");
  // The new owner goes by first name, the other owners by their full name.
  EXPECT_EQ(TransferCopy::mailLine({"u-bea", "Bea Lund", ""}, {}),
            "Bea gets an email. Only an owner can give ownership back.");
  EXPECT_EQ(TransferCopy::mailLine({"u-bea", "Bea Lund", ""}, {{"u-cal", "Cal Reyes", ""}}),
            "Bea and Cal Reyes get an email. Only an owner can give ownership back.");
}

TEST(TransferDialog, DefaultChoiceAndTheChosenPerson) {
  auto bea = person("u-bea", "Bea Lund", "", OrgRole::member);
  auto cal = person("u-cal", "Cal Reyes", "", OrgRole::owner);
  // Cal comes first in the list, but a member is preferred over someone who already owns the
  // organization. Only when there is no member does the choice fall to an owner, and an empty list
  // gives no choice.
  EXPECT_EQ(TransferDialog::defaultChoice({cal, bea}), "u-bea");
  EXPECT_EQ(TransferDialog::defaultChoice({cal}), "u-cal");
  EXPECT_EQ(TransferDialog::defaultChoice({}), std::nullopt);

  std::vector<std::string> to;
  // Cal is passed both as a candidate and among the owners to be mailed, which is what lets the
  // note change once Cal is chosen.
  auto h = host([&] {
    return TransferDialog{"Acme",
                          {cal, bea},
                          {"Render farm"},
                          std::nullopt,
                          {},
                          {{"u-cal", "Cal Reyes", ""}},
                          false,
                          std::nullopt,
                          [] {},
                          [&](OrgPerson p) { to.push_back(p.sub); }};
  });
  EXPECT_TRUE((*h)->find(Query::text("Transfer to Bea Lund")));
  // Bea is chosen; Cal, an owner, is mentioned in the note. Two lines: no card.
  EXPECT_EQ((*h)->findAll(Query::text("\u2022")).size(), 2u);
  EXPECT_TRUE(
      (*h)->find(Query::text("Bea and Cal Reyes get an email. Only an owner can give ownership back.")));
  (*h)->click(Query::text("Cal Reyes"));
  // The button's caption carries the chosen person's name, so the new choice must be drawn before
  // "Transfer to Cal Reyes" can be found.
  h->settle();
  EXPECT_TRUE((*h)->find(Query::text("Cal already owns it, so only your seat changes.")));
  // The chosen owner is mentioned once.
  EXPECT_TRUE((*h)->find(Query::text("Cal gets an email. Only an owner can give ownership back.")));
  (*h)->click(Query::text("Transfer to Cal Reyes"));
  EXPECT_EQ(to, (std::vector<std::string>{"u-cal"}));

  // With nobody to choose the caption has no name in it, the button is disabled, and no
  // consequences are listed.
  auto empty = host([&] {
    return TransferDialog{"Acme", {},    {},           std::nullopt, {},
                          {},     false, std::nullopt, [] {},        [&](OrgPerson) {}};
  });
  EXPECT_FALSE(enabled(*empty, "Transfer"));
  EXPECT_FALSE((*empty)->find(Query::text("\u2022")));
}

TEST(PersonWorkspacesDialog, SavesTheTicksAndKeepsWhatItDoesNotList) {
  // Bea may use a workspace this dialog does not list: saving must not take it away.
  auto bea =
      person("u-bea", "Bea Lund", "", OrgRole::member, {{"w-render", "Render farm"}, {"w-secret", "Secret"}});
  // Keeps each save separately, so the untouched save and the edited one can be compared.
  std::vector<std::vector<std::string>> saves;
  auto h = host([&] {
    return PersonWorkspacesDialog{bea,
                                  "Acme",
                                  workspaces(),
                                  false,
                                  std::nullopt,
                                  [] {},
                                  [&](std::vector<std::string> ids) { saves.push_back(ids); }};
  });
  EXPECT_TRUE((*h)->find(Query::text("What Bea Lund can use")));
  // The title uses the full name, the running text only the first name.
  EXPECT_TRUE(
      (*h)->find(Query::text("Unticking a workspace takes it away at once: Bea's SSH keys leave its "
                             "machines, and the devices Bea paired stop connecting to them.")));
  (*h)->click(Query::text("Save"));
  (*h)->click(Query::text("Archive"));
  (*h)->click(Query::text("Render farm"));
  h->settle();
  (*h)->click(Query::text("Save"));
  ASSERT_EQ(saves.size(), 2u);
  // Saved without touching a tick: the listed workspaces come first, then the id the dialog cannot
  // show.
  EXPECT_EQ(saves[0], (std::vector<std::string>{"w-render", "w-secret"}));
  // "Render farm" was unticked and "Archive" ticked, so "w-render" gives way to "w-archive", while
  // "w-secret" is carried along as before.
  EXPECT_EQ(saves[1], (std::vector<std::string>{"w-archive", "w-secret"}));

  // No name and no workspaces: nothing is ticked and nothing unlisted has to be kept.
  auto fresh = person("u-new", "", "new@acme.test", OrgRole::member);
  auto empty = host([&] {
    return PersonWorkspacesDialog{fresh,
                                  "Acme",
                                  workspaces(),
                                  false,
                                  std::nullopt,
                                  [] {},
                                  [&](std::vector<std::string> ids) { saves.push_back(ids); }};
  });
  (*empty)->click(Query::text("Save"));
  // The entry before this one was not empty, so this proves that the second dialog called back
  // with no ids.
  EXPECT_TRUE(saves.back().empty());
}

TEST(RemoveCopy, Texts) {
  // The noun is written once, with the first workspace, and agrees with that count alone; later
  // entries give just the number. So 2 and 1 read "2 machines in Render farm and 1 in Design",
  // while 1 and 4 read "1 machine in A and 4 in B".
  RunningMachines twoAndOne{{{"Render farm", 2}, {"Design", 1}}};
  RunningMachines one{{{"Render farm", 1}}};
  RunningMachines three{{{"Render farm", 2}, {"Design", 1}, {"Archive", 3}}};
  EXPECT_EQ(twoAndOne.text(), "2 machines in Render farm and 1 in Design");
  EXPECT_EQ(one.text(), "1 machine in Render farm");
  EXPECT_EQ(three.text(), "2 machines in Render farm, 1 in Design and 3 in Archive");
  RunningMachines oneThenFour{{{"A", 1}, {"B", 4}}};
  EXPECT_EQ(oneThenFour.text(), "1 machine in A and 4 in B");
  EXPECT_EQ(RunningMachines::none().text(), "");

  EXPECT_EQ(RemoveCopy::subtitle("Cal", {"Render farm"}, "Acme", true),
            "Cal loses every workspace in Acme the moment you confirm.");
  EXPECT_EQ(RemoveCopy::subtitle("Bea", {"Render farm", "Design"}, "Acme", false),
            "Bea loses Render farm and Design the moment you confirm.");
  EXPECT_EQ(RemoveCopy::subtitle("Dee", {}, "Acme", false),
            "Dee has no workspace in Acme yet. Removing takes Dee out of it.");
  // Someone without workspaces has no keys or paired devices to lose, so only the warning about
  // copied files is left.
  EXPECT_EQ(RemoveCopy::bullets("Dee", {}, "Acme", false, RunningMachines::none()),
            (std::vector<std::string>{"Files Dee already copied off a machine cannot be taken back."}));
  // The workspace list is empty here too, but Cal is an owner, so the lines about keys and devices
  // stay and speak of the whole organization.
  EXPECT_EQ(RemoveCopy::bullets("Cal", {}, "Acme", true, twoAndOne),
            (std::vector<std::string>{"Cal's SSH keys leave every machine in Acme.",
                                      "The laptops and phones Cal paired stop connecting to those machines.",
                                      "What Cal started keeps running: 2 machines in Render farm and 1 in "
                                      "Design. Pause them on Machines if "
                                      "you want them stopped.",
                                      "Files Cal already copied off a machine cannot be taken back."}));
  // Index 2 is the line on running machines, after the keys and the devices. With a single machine
  // the advice says "it" instead of "them".
  EXPECT_EQ(RemoveCopy::bullets("Bea", {"Design"}, "Acme", false, one)[2],
            "What Bea started keeps running: 1 machine in Render farm. Pause it on Machines if you want it "
            "stopped.");
  EXPECT_FALSE(RemoveCopy::mailLine("Bea", {}));
  // A single other owner is named; with two or more the sentence only says "The other owners".
  EXPECT_EQ(RemoveCopy::mailLine("Bea", {{"u-cal", "Cal Reyes", ""}}),
            "The other owner, Cal Reyes, gets an email saying you removed Bea.");
  EXPECT_EQ(RemoveCopy::mailLine("Bea", {{"a", "A", ""}, {"b", "B", ""}}),
            "The other owners get an email saying you removed Bea.");
}

TEST(RemovePersonDialog, OwnerAndMember) {
  int removed = 0;
  // Cal has one workspace listed, but as an owner the text must speak of every workspace in Acme
  // and not of Render farm.
  auto cal = person("u-cal", "Cal Reyes", "", OrgRole::owner, {{"w-render", "Render farm"}});
  auto h = host([&] {
    return RemovePersonDialog{cal,          "Acme", RunningMachines::none(), {}, false,
                              std::nullopt, [] {},  [&] { ++removed; }};
  });
  EXPECT_TRUE((*h)->find(Query::text("Remove Cal Reyes from Acme?")));
  EXPECT_TRUE((*h)->find(Query::text("Cal loses every workspace in Acme the moment you confirm.")));
  EXPECT_TRUE((*h)->find(Query::text("Cal's SSH keys leave every machine in Acme.")));
  // The list of other owners is empty, so there is nobody to mail.
  EXPECT_FALSE((*h)->find(Query::text("The other owners get an email saying you removed Cal.")));
  (*h)->click(Query::text("Remove Cal Reyes"));
  EXPECT_EQ(removed, 1);
}

TEST(WhoCanUseDialog, LoadingFailureAndLists) {
  Stage stage;
  using People = LoadState<WorkspacePeople>;
  std::vector<std::vector<std::string>> saves;
  auto h = host([&] {
    return WhoCanUseDialog{"Render farm",
                           "Acme",
                           stage.people.get(),
                           false,
                           std::nullopt,
                           [] {},
                           [&](std::vector<std::string> subs) { saves.push_back(subs); }};
  });
  EXPECT_TRUE((*h)->find(Query::role("progress")));
  // Until the people are loaded the ticks are not known, so saving must not be possible.
  EXPECT_FALSE(enabled(*h, "Save"));

  WorkspacePeople people;
  // The last two flags of a row are whether this is the person using the dialog, shown as "(you)",
  // and `hasAccess`, which decides the starting tick.
  people.owners = {{"u-me", "Ada Quill", "ada@acme.test", OrgRole::owner, true, true},
                   {"u-cal", "Cal Reyes", "cal@acme.test", OrgRole::owner, false, true}};
  people.members = {{"u-bea", "Bea Lund", "bea@acme.test", OrgRole::member, false, true},
                    {"u-dee", "", "dee@acme.test", OrgRole::member, false, false}};
  stage.people = People::loaded(people);
  h->settle();
  EXPECT_TRUE((*h)->find(Query::text("Ada Quill (you)")));
  EXPECT_TRUE((*h)->find(Query::text("To add someone who is not in Acme yet, invite them on People.")));
  EXPECT_FALSE((*h)->find(Query::role("progress")));
  (*h)->click(Query::text("Cal Reyes"));  // owners are locked
  (*h)->click(Query::text("Save"));
  ASSERT_EQ(saves.size(), 1u);
  // Only members are handed over: both owners have access, but it is not the dialog's to give or
  // take. The click on Cal therefore leaves no trace here.
  EXPECT_EQ(saves[0], (std::vector<std::string>{"u-bea"}));

  // The user ticks Dee; a reload that revokes Bea arrives before Save. Dee stays ticked (the user's change),
  // Bea follows the server.
  (*h)->click(Query::text("dee@acme.test"));
  h->settle();
  // The same list is changed and published again, which stands for a reload while the dialog is
  // open with unsaved ticks.
  people.members[0].hasAccess = false;
  stage.people = People::loaded(people);
  h->settle();
  (*h)->click(Query::text("Save"));
  EXPECT_EQ(saves.back(), (std::vector<std::string>{"u-dee"}));

  // No members: no "Members" section, and Save hands an empty list.
  people.members.clear();
  stage.people = People::loaded(people);
  h->settle();
  EXPECT_FALSE((*h)->find(Query::text("Members")));
  (*h)->click(Query::text("Save"));
  // Dee had been ticked by hand, but a tick for someone who is no longer in the list is not saved.
  EXPECT_TRUE(saves.back().empty());

  stage.people = People::failed("Couldn't load who can use this workspace.");
  h->settle();
  EXPECT_TRUE((*h)->find(Query::text("Couldn't load who can use this workspace.")));
  EXPECT_FALSE((*h)->find(Query::role("progress")));
  // The failure message takes the place of the lists; the people loaded earlier are not left
  // standing beside it.
  EXPECT_FALSE((*h)->find(Query::text("Owners")));
}

TEST(WhoCanUseDialog, TicksAfterReload) {
  // The second argument holds the ticks as they stand, the third the ids the user has touched. A
  // touched row keeps its present tick; an untouched one takes `hasAccess` from the reloaded row.
  std::vector<WorkspacePeople::Row> members{{"a", "", "", OrgRole::member, false, true},
                                            {"b", "", "", OrgRole::member, false, false},
                                            {"c", "", "", OrgRole::member, false, true}};
  // Nothing touched, so the result is just the rows with access. The empty set of ticks does not
  // clear them, which is how the first load fills the dialog.
  EXPECT_EQ(WhoCanUseDialog::ticksAfterReload(members, {}, {}), (std::set<std::string>{"a", "c"}));
  // "a" unticked and "b" ticked by the user; "c" untouched follows the server.
  EXPECT_EQ(WhoCanUseDialog::ticksAfterReload(members, {"b", "c"}, {"a", "b"}),
            (std::set<std::string>{"b", "c"}));
}

TEST(DeleteAccountDialog, LinesOnlyWhenThereAreAny) {
  // Nothing in this builder changes between redraws, so it captures nothing.
  auto bare = host([] { return DeleteAccountDialog{{}, std::nullopt, false, std::nullopt, [] {}, [] {}}; });
  EXPECT_TRUE((*bare)->find(Query::text("Delete your account?")));
  EXPECT_FALSE((*bare)->find(Query::text("\u2022")));
  auto full = host([] {
    return DeleteAccountDialog{
        {"You are taken out of Acme. Its workspaces stay, and so does what you started there."},
        "Acme's owners get an email saying you are no longer in it.",
        false,
        std::nullopt,
        [] {},
        [] {}};
  });
  // One consequence and one mail sentence give a single bullet: the mail sentence is drawn apart
  // from the list.
  EXPECT_EQ((*full)->findAll(Query::text("\u2022")).size(), 1u);
  EXPECT_TRUE((*full)->find(Query::text("Acme's owners get an email saying you are no longer in it.")));
}

}  // namespace
}  // namespace quarro::app
