// Which organization and workspace the main window shows, what the switcher lists and what its switch row
// says, worked out from the models, and the selection actions.
#include <gtest/gtest.h>

#include "shell/tests/ShellTestSupport.hpp"

namespace quarro::app {
namespace {

using namespace shell_testing;
using Opt = std::optional<std::string>;

// Reduces cards to their ids in the given order, so comparing the result checks the order as well
// as the membership.
std::vector<std::string> ids(const std::vector<WorkstationCardData>& cards) {
  std::vector<std::string> out;
  for (const auto& c : cards) out.push_back(c.id);
  return out;
}

// GoogleTest makes a new fixture for each test. The harness is declared before the shell, so it is
// built first and destroyed last.
class AppShellScope : public ::testing::Test {
 protected:
  ShellHarness h;
  std::shared_ptr<AppShell> shell = h.make();

  // Writes the list, the default and the selection straight into the model and marks the list as
  // loaded. Arguments left out clear their value, so a later call in the same test inherits
  // nothing from an earlier one.
  void orgs(std::vector<Org> list, Opt fallback = std::nullopt, Opt selected = std::nullopt) {
    shell->orgs().orgs = std::move(list);
    shell->orgs().defaultOrgId = fallback;
    shell->orgs().setSelectedOrgId(selected);
    shell->orgs().listState = OrgsViewModel::ListState::loaded({});
  }
};

TEST_F(AppShellScope, TheOrganizationOnScreenFallsThroughSelectedChosenDefaultFirstCardFirstListed) {
  // The lower-case values are organizations as a card carries them, the upper-case ones below are
  // entries of the loaded list. "Cards only" has no upper-case partner, which is what the case
  // about a card's own organization needs.
  auto a = ref("org-a", "Acme"), b = ref("org-b", "Beta"), c = ref("org-c", "Cards only");
  struct Case {
    const char* what;
    std::vector<Org> orgs;
    // `fallback` is the default organization, `selected` the organization picked, and `chosen` the
    // id of the workspace picked. The last three fields are the expected results.
    Opt fallback, selected, chosen;
    std::vector<WorkstationCardData> cards;
    Opt current;
    std::vector<std::string> orgWorkspaces;
    Opt active;
  };
  auto A = org("org-a", "Acme"), B = org("org-b", "Beta");
  // Each case removes or invalidates the source that would win before it. In the third, "org-gone"
  // is not listed, so the chosen "w-a2" decides for "org-a" even though the default is "org-b". In
  // the second, the selection "org-b" wins over the chosen "w-a1", which then is not among the
  // organization's workspaces, so its first one, "w-b1", is active.
  std::vector<Case> cases{
      {"no organization at all: every card, the first active",
       {},
       {},
       {},
       {},
       {card("w1"), card("w2")},
       {},
       {"w1", "w2"},
       "w1"},
      {"the selected organization wins over the chosen workspace's",
       {A, B},
       {},
       "org-b",
       "w-a1",
       {card("w-a1", {}, WorkstationStatus::running, a), card("w-b1", {}, WorkstationStatus::running, b),
        card("w-b2", {}, WorkstationStatus::running, b)},
       "org-b",
       {"w-b1", "w-b2"},
       "w-b1"},
      {"an unknown selection falls to the chosen workspace's organization",
       {A, B},
       "org-b",
       "org-gone",
       "w-a2",
       {card("w-b1", {}, WorkstationStatus::running, b), card("w-a2", {}, WorkstationStatus::running, a)},
       "org-a",
       {"w-a2"},
       "w-a2"},
      {"then to the default organization",
       {A, B},
       "org-b",
       "org-gone",
       {},
       {card("w-a1", {}, WorkstationStatus::running, a), card("w-b1", {}, WorkstationStatus::running, b)},
       "org-b",
       {"w-b1"},
       "w-b1"},
      {"then to the first card's organization, known only from the card",
       {},
       "org-gone",
       {},
       {},
       {card("w-c1", {}, WorkstationStatus::paused, c), card("w-a1", {}, WorkstationStatus::running, a)},
       "org-c",
       {"w-c1"},
       "w-c1"},
      {"then to the first listed organization", {A, B}, {}, {}, {}, {}, "org-a", {}, {}},
      {"a card without organization belongs to the default organization",
       {A, B},
       "org-a",
       {},
       "w-plain",
       {card("w-b1", {}, WorkstationStatus::running, b), card("w-plain")},
       "org-a",
       {"w-plain"},
       "w-plain"},
      {"without a default it belongs to none",
       {A},
       {},
       {},
       {},
       {card("w-plain"), card("w-a1", {}, WorkstationStatus::running, a)},
       "org-a",
       {"w-a1"},
       "w-a1"},
  };
  // One shell serves all the cases, so every input is assigned each time, also when it is empty;
  // otherwise the choice of the previous case would leak into the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    orgs(c.orgs, c.fallback, c.selected);
    shell->workspaceId = c.chosen;
    setCards(*shell, c.cards);
    EXPECT_EQ(shell->currentOrgId(), c.current);
    EXPECT_EQ(ids(shell->orgWorkspaces()), c.orgWorkspaces);
    auto active = shell->active();
    // Turns a missing active card into an empty optional, so cases that expect none go through the
    // same comparison.
    EXPECT_EQ(active ? Opt(active->id) : Opt(), c.active);
  }
}

TEST_F(AppShellScope, AnOrganizationKnownOnlyFromACardIsBuiltFromTheCard) {
  // "org-x" is both default and selected but not in the list, so the card below is the only place
  // its name and role can come from.
  orgs({org("org-a", "Acme")}, "org-x", "org-x");
  setCards(*shell, {card("w1", "Lab", WorkstationStatus::running, ref("org-x", "Xylo", OrgRole::member))});
  auto current = shell->currentOrg();
  ASSERT_TRUE(current);
  EXPECT_EQ(current->id, "org-x");
  EXPECT_EQ(current->name, "Xylo");
  EXPECT_EQ(current->role, OrgRole::member);
  EXPECT_TRUE(current->signup);  // it is the default organization
  // A card does not carry these details, so they take plain values: flags off, no owners, no
  // workspaces, but one person.
  EXPECT_FALSE(current->yourCustomer);
  EXPECT_FALSE(current->payerChargeable);
  EXPECT_TRUE(current->owners.empty());
  EXPECT_EQ(current->workspaces, 0);
  EXPECT_EQ(current->people, 1);
  // Nothing loaded: no organization on screen at all.
  shell->orgs().orgs = {};
  // Each of the sources has to be emptied. With the list cleared alone, the card would still put
  // "org-x" on screen.
  shell->orgs().defaultOrgId = std::nullopt;
  shell->orgs().setSelectedOrgId(std::nullopt);
  setCards(*shell, {});
  EXPECT_FALSE(shell->currentOrg());
}

TEST_F(AppShellScope, OptionsCountLiveMachinesAndNameTheDot) {
  using Dot = WorkspaceOption::Dot;
  struct Case {
    const char* what;
    WorkstationStatus status;
    std::vector<std::string> machines;
    Dot dot;
    std::string summary;
  };
  // Deleted machines are not counted, provisioning ones count as running, and the others here
  // count as paused. So running, paused, no_capacity and deleted give "1 machine running" and "2
  // paused". The dot is running when a machine runs or when the workspace itself runs or starts,
  // as in the case of a provisioning workspace with two paused machines.
  std::vector<Case> cases{
      {"nothing", WorkstationStatus::paused, {}, Dot::quiet, "no machines"},
      {"only deleted machines follow the workspace",
       WorkstationStatus::running,
       {"deleted", "deleted"},
       Dot::running,
       "no machines"},
      {"only deleted machines, paused workspace",
       WorkstationStatus::paused,
       {"deleted"},
       Dot::quiet,
       "no machines"},
      {"one running", WorkstationStatus::paused, {"running"}, Dot::running, "1 machine running"},
      {"a starting machine counts as running",
       WorkstationStatus::paused,
       {"provisioning", "running"},
       Dot::running,
       "2 machines running"},
      {"paused ones", WorkstationStatus::paused, {"paused"}, Dot::quiet, "1 machine paused"},
      {"one running, two others",
       WorkstationStatus::paused,
       {"running", "paused", "no_capacity", "deleted"},
       Dot::running,
       "1 machine running \u00b7 2 paused"},
      {"a starting workspace",
       WorkstationStatus::provisioning,
       {"paused", "paused"},
       Dot::running,
       "2 machines paused"},
      {"waiting for payment", WorkstationStatus::pendingPayment, {}, Dot::quiet, "no machines"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setCards(*shell, {card("w1", "Render farm", c.status)});
    // The card id is the same in each case, so this replaces the machines of the case before, also
    // with an empty list.
    setMachines(*shell, "w1", c.machines);
    auto options = shell->options();
    ASSERT_EQ(options.size(), 1u);
    EXPECT_EQ(options[0], (WorkspaceOption{"w1", "Render farm", c.dot, c.summary}));
  }
  // The word "machines" appears once, in the first part that is present: after a running count the
  // paused count stands alone, and without one it takes the noun itself.
  EXPECT_EQ(AppShell::summary(3, 1), "3 machines running \u00b7 1 paused");
  EXPECT_EQ(AppShell::summary(0, 12), "12 machines paused");
  // A missing or empty name is offered as "Workspace".
  setCards(*shell, {card("w1", std::nullopt), card("w2", "")});
  auto options = shell->options();
  ASSERT_EQ(options.size(), 2u);
  EXPECT_EQ(options[0].name, "Workspace");
  EXPECT_EQ(options[1].name, "Workspace");
}

TEST_F(AppShellScope, GroupsFollowTheOrganizationOrderThenCardOnlyOrganizations) {
  using Dot = WorkspaceOption::Dot;
  // The cards in this test are running and have no machines, so the expected options differ only
  // in id and name.
  auto option = [](std::string id, std::string name) {
    return WorkspaceOption{std::move(id), std::move(name), Dot::running, "no machines"};
  };
  // No organization and no card with one: one unnamed group of everything.
  orgs({});
  setCards(*shell, {card("w1", "One"), card("w2", "Two")});
  // The empty id is what the popover looks for to leave out the heading and put a "New workspace"
  // row below the workspaces. The group counts as owned.
  EXPECT_EQ(shell->groups(),
            (std::vector<OrgGroup>{{"", "", true, {option("w1", "One"), option("w2", "Two")}}}));

  // The list is deliberately not alphabetical: its order must be kept, with the empty organization
  // in place. The organizations known only from cards follow in the order of their cards, "org-x"
  // before "org-y".
  orgs({org("org-b", "Beta", OrgRole::member), org("org-a", "Acme"), org("org-empty", "Empty")}, "org-a");
  setCards(*shell,
           {card("w-x", "X", WorkstationStatus::running, ref("org-x", "Xylo", OrgRole::member)),
            card("w-plain", "Plain"), card("w-b", "B", WorkstationStatus::running, ref("org-b", "Beta")),
            card("w-y", "Y", WorkstationStatus::running, ref("org-y", "Yew"))});
  // Beta is not owned although the card's reference to it has the owner role, so the role in the
  // loaded list wins. Xylo and Yew are not listed and take theirs from the card.
  EXPECT_EQ(shell->groups(), (std::vector<OrgGroup>{
                                 {"org-b", "Beta", false, {option("w-b", "B")}},
                                 {"org-a", "Acme", true, {option("w-plain", "Plain")}},
                                 {"org-empty", "Empty", true, {}},
                                 {"org-x", "Xylo", false, {option("w-x", "X")}},
                                 {"org-y", "Yew", true, {option("w-y", "Y")}},
                             }));
  // Without a default organization the card without one is in no group.
  shell->orgs().defaultOrgId = std::nullopt;
  auto groups = shell->groups();
  // The count stays at five because losing the default removes no organization. Index 1 is Acme,
  // which held only the plain card.
  ASSERT_EQ(groups.size(), 5u);
  EXPECT_TRUE(groups[1].workspaces.empty());
}

TEST_F(AppShellScope, TheSwitchRowNamesTheActiveWorkspaceOrWhatTheOrganizationLacks) {
  using Dot = WorkspaceOption::Dot;
  struct Case {
    const char* what;
    std::vector<Org> orgs;
    std::vector<WorkstationCardData> cards;
    // Title, subtitle and dot. The dot is left out when there is no workspace to describe, and the
    // whole row is missing when there is no organization either.
    std::optional<SwitchRowLabel> row;
  };
  std::vector<Case> cases{
      {"no organization: the workspace without subtitle",
       {},
       {card("w1", "Lab", WorkstationStatus::paused)},
       SwitchRowLabel{"Lab", "", Dot::quiet}},
      {"the workspace with its organization",
       {org("org-a", "Acme")},
       {card("w1", "Lab", WorkstationStatus::running, ref("org-a", "Acme"))},
       SwitchRowLabel{"Lab", "Acme", Dot::running}},
      {"an owner without workspaces",
       {org("org-a", "Acme")},
       {},
       SwitchRowLabel{"No workspace yet", "Acme", {}}},
      {"a member with nothing shared",
       {org("org-a", "Acme", OrgRole::member)},
       {},
       SwitchRowLabel{"Nothing shared yet", "Acme", {}}},
      {"nothing at all", {}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // No default and no selection are given, so the organization comes from the first card or,
    // without cards, from the first one listed.
    orgs(c.orgs);
    setCards(*shell, c.cards);
    EXPECT_EQ(shell->switchRow(), c.row);
  }
}

TEST_F(AppShellScope, TheShownKeyTakesTheCardsOrganizationOrTheOneOnScreen) {
  struct Case {
    const char* what;
    std::vector<Org> orgs;
    Opt fallback;
    std::vector<WorkstationCardData> cards;
    std::optional<ShownWorkspace> shown;
  };
  // The id and role come from the card, while the name can come from the organization on screen.
  // That is why the second case expects the name "Acme" with no organization id and the owner
  // role, although Acme is listed with the member role.
  std::vector<Case> cases{
      {"a member's workspace",
       {org("org-a", "Acme", OrgRole::member)},
       {},
       {card("w1", "Lab", WorkstationStatus::running, ref("org-a", "Acme", OrgRole::member))},
       ShownWorkspace{"w1", "Lab", "org-a", "Acme", OrgRole::member}},
      {"a card without organization under the default one",
       {org("org-a", "Acme", OrgRole::member)},
       "org-a",
       {card("w1", "")},
       ShownWorkspace{"w1", "Workspace", std::nullopt, "Acme", OrgRole::owner}},
      {"no organization at all",
       {},
       {},
       {card("w1", "Lab")},
       ShownWorkspace{"w1", "Lab", std::nullopt, "", OrgRole::owner}},
      {"no workspace", {org("org-a", "Acme")}, {}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    orgs(c.orgs, c.fallback);
    setCards(*shell, c.cards);
    EXPECT_EQ(shell->shownKey(), c.shown);
  }
}

TEST_F(AppShellScope, SelectionActionsSetTheWorkspaceTheOrganizationAndTheCreateForm) {
  // The selection starts on "org-b", away from the default, so both a change of organization and
  // its absence can be seen.
  orgs({org("org-a", "Acme"), org("org-b", "Beta")}, "org-a", "org-b");
  setCards(*shell,
           {card("w-a", "A", WorkstationStatus::running, ref("org-a", "Acme")), card("w-plain", "Plain")});
  // Set beforehand so that the check after the call shows that it was cleared. The same is done
  // before each later action that must clear it.
  shell->accessLost = AccessLost{"Gone", "Acme"};

  // An id that is not listed changes only the chosen workspace and the access-lost page.
  shell->selectWorkspace("w-unknown");
  EXPECT_EQ(*shell->workspaceId, Opt("w-unknown"));
  // The star reads the optional held in the field, so this checks that it has no value.
  EXPECT_FALSE(*shell->accessLost);
  EXPECT_EQ(shell->orgs().selectedOrgId(), Opt("org-b"));

  shell->selectWorkspace("w-a");
  EXPECT_EQ(shell->orgs().selectedOrgId(), Opt("org-a"));
  EXPECT_EQ(shell->active()->id, "w-a");
  // A card without organization selects the default organization; the choice is kept across launches.
  shell->selectOrg("org-b");
  // "org-b" was selected just before, otherwise "org-a" would still be selected from the previous
  // step and the next check would prove nothing.
  shell->selectWorkspace("w-plain");
  EXPECT_EQ(shell->orgs().selectedOrgId(), Opt("org-a"));
  // Reads the harness's stored defaults rather than the model, which shows that the choice was
  // written out.
  EXPECT_EQ(h.defaults.string(OrgsViewModel::currentOrgKey), Opt("org-a"));

  // Choosing an organization leaves the chosen workspace; its own first workspace shows instead.
  shell->accessLost = AccessLost{"Gone", "Acme"};
  shell->selectOrg("org-b");
  EXPECT_FALSE(*shell->accessLost);
  EXPECT_EQ(*shell->workspaceId, Opt("w-plain"));
  // The chosen "w-plain" counts under the default "org-a", and "org-b" has no cards here, so
  // nothing is left to be active.
  EXPECT_FALSE(shell->active());

  // New workspace in no organization keeps the organization and opens the form on the workspace page.
  shell->selection = AppTab::jobs;
  // The two errors stand for an earlier failed attempt. Together with the other tab they give the
  // call something to reset, so the form opens clean on the right page.
  shell->model().createError = "Name taken.";
  shell->model().createNameError = "Too long.";
  shell->accessLost = AccessLost{"Gone", "Acme"};
  shell->newWorkspace("");
  EXPECT_EQ(shell->orgs().selectedOrgId(), Opt("org-b"));
  EXPECT_EQ(*shell->selection, AppTab::workspace);
  EXPECT_TRUE(*shell->showCreate);
  EXPECT_FALSE(*shell->model().createError);
  EXPECT_FALSE(*shell->model().createNameError);
  EXPECT_FALSE(*shell->accessLost);
  // With an id, the same action also moves the selection, here from "org-b" to "org-a".
  shell->newWorkspace("org-a");
  EXPECT_EQ(shell->orgs().selectedOrgId(), Opt("org-a"));
}

TEST_F(AppShellScope, AVanishedWorkspaceLosesAccessForAMemberOrWhenItsOrganizationIsGoneFromATrustedList) {
  struct Case {
    const char* what;
    std::vector<Doc> orgsListed;  // what the orchestrator answers now
    int listStatus;
    // The role held in the workspace that vanished. It is passed in by the test and is separate
    // from the role "owner" in the listed documents.
    OrgRole role;
    bool lost;
  };
  Doc acme = {{"id", "org-a"}, {"name", "Acme"}, {"role", "owner"}};
  Doc home = {{"id", "org-home"}, {"name", "Home"}, {"role", "owner"}, {"signup", true}};
  // The last two cases both list nothing and differ only in the status. An empty answer with 200
  // proves the organization gone, while a 500 proves nothing, so the owner keeps the selection.
  std::vector<Case> cases{
      {"a member always", {acme, home}, 200, OrgRole::member, true},
      {"an owner whose organization stays", {acme, home}, 200, OrgRole::owner, false},
      {"an owner whose organization is gone", {home}, 200, OrgRole::owner, true},
      {"an owner without any organization left", {}, 200, OrgRole::owner, true},
      {"an owner when the list could not be read", {}, 500, OrgRole::owner, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has its own harness, fake orchestrator and shell instead of the fixture's, so
    // answers and selections do not carry over to the next.
    ShellHarness world;
    testing::FakeOrgs fakeOrgs(world.us);
    for (const auto& o : c.orgsListed) fakeOrgs.addOrg(o);
    if (c.listStatus != 200) fakeOrgs.refuse("GET", "/v1/orgs", c.listStatus);
    auto s = world.make();
    s->orgs().setSelectedOrgId("org-a");
    s->workspaceId = "w-gone";
    // Runs the action to its end, including the reload of the organizations, before anything is
    // checked.
    world.run(s->workspaceVanished(ShownWorkspace{"w-gone", "Render farm", "org-a", "Acme", c.role}));
    if (c.lost) {
      // The page names the workspace and organization from the value passed in, since by now
      // neither may be listed. The selection leaves "org-a" even in the member's case, where that
      // organization is still in the list.
      EXPECT_EQ(*s->accessLost, (AccessLost{"Render farm", "Acme"}));
      // The selection becomes the default organization after the reload (none clears it).
      EXPECT_EQ(s->orgs().selectedOrgId(), c.orgsListed.empty() ? Opt() : Opt("org-home"));
      EXPECT_FALSE(*s->workspaceId);
    } else {
      // Without lost access nothing moves: the organization and the id of the vanished workspace
      // both stay as they were set.
      EXPECT_FALSE(*s->accessLost);
      EXPECT_EQ(s->orgs().selectedOrgId(), Opt("org-a"));
      EXPECT_EQ(*s->workspaceId, Opt("w-gone"));
    }
  }
}

}  // namespace
}  // namespace quarro::app
