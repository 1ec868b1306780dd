// The workspace switcher: the groups, rows, dots and summaries it lists, which row carries the check, and
// that every choice closes it and reaches the main window's action. Renders
// build/<preset>/showcase/shell-switcher-{light,dark}.png to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"

#include "../../design/tests/DesignTestSupport.hpp"
#include "shell/Sidebar.hpp"
#include "shell/WorkspaceSwitcher.hpp"

namespace quarro::app {
namespace {

using namespace platform::ui;
using testing::hex;
using testing::light;
using testing::pal;
using Dot = WorkspaceOption::Dot;

// The ids ws-1 to ws-3 come back in the logged callbacks, so a changed id must also change in the
// expected strings below.
const WorkspaceOption renderFarm{"ws-1", "Render farm", Dot::running, "2 machines running"};
const WorkspaceOption archive{"ws-2", "Archive", Dot::quiet, "Paused"};
const WorkspaceOption lab{"ws-3", "Lab", Dot::quiet, "No machines"};

// The boolean decides the create entry and the placeholder: true gives "New workspace" and,
// without workspaces, "No workspace yet"; false gives no create entry and "Nothing shared yet".
const OrgGroup engines{"org-1", "Analytical Engines", true, {renderFarm, archive}};
const OrgGroup emptyOwned{"org-2", "Difference Works", true, {}};
const OrgGroup emptyShared{"org-3", "Looms Ltd", false, {}};
// It shares its name with emptyShared but has its own id, org-4, and one workspace.
const OrgGroup memberOf{"org-4", "Looms Ltd", false, {lab}};
// With an empty name the popover shows no heading and moves "New workspace" below the divider; the
// empty id is what the create action then receives.
const OrgGroup unnamed{"", "", true, {renderFarm, archive}};

// The popover read top to bottom: texts as they are, "--" for a divider.
std::vector<std::string> transcript(HeadlessHost& h) {
  // Each entry keeps its frame until sorting, because texts and dividers come from two separate
  // queries and only their positions can interleave them.
  std::vector<std::pair<Rect, std::string>> seen;
  for (auto& t : h->findAll(Query::role("text"))) seen.push_back({t.frame, t.text});
  // A divider is known only by its height of 1 and the light base300 colour, so a change to either
  // makes "--" vanish from the transcript. The colour is the light one, so the host must be in
  // light appearance too.
  for (auto& s : h->findAll(Query::role("shape")))
    if (s.frame.height == 1 && s.color && hex(*s.color) == hex(light(pal().base300)))
      seen.push_back({s.frame, "--"});
  // Rows sort by top edge, and texts with the same top edge by left edge. A title at y 40 and its
  // subtitle at y 58 therefore come out as two entries, title first.
  std::stable_sort(seen.begin(), seen.end(), [](auto& a, auto& b) {
    return a.first.y != b.first.y ? a.first.y < b.first.y : a.first.x < b.first.x;
  });
  std::vector<std::string> out;
  for (auto& [frame, text] : seen) out.push_back(text);
  return out;
}

// The buttons labelled `label`, the window's own before those of the popover over it.
std::vector<NodeInfo> buttons(HeadlessHost& h, const std::string& label) {
  // A label query can also match nodes that are not buttons, so the role is checked to keep the
  // counts in the tests meaningful.
  std::vector<NodeInfo> out;
  for (auto& n : h->findAll(Query::label(label)))
    if (n.role == "button") out.push_back(n);
  return out;
}

// Presses and releases at the centre of a known node: a frame at x 20 with width 100 is hit at x
// 70. Tests use it where a label alone could match both the switch row and a popover row. Settling
// afterwards lets the view rebuild before the next query.
void clickAt(HeadlessHost& h, const NodeInfo& n) {
  Point at{n.frame.x + n.frame.width / 2, n.frame.y + n.frame.height / 2};
  h->handle(MouseDown{at});
  h->handle(MouseUp{at});
  h.settle();
}

// Records each callback as one line of text. The popover's callbacks capture this object's
// address, so it must stay in place and outlive the popover.
struct Calls {
  std::vector<std::string> log;
  WorkspaceSwitcherPopover popover(std::vector<OrgGroup> groups, std::optional<std::string> activeId = {},
                                   std::optional<std::string> currentOrgId = {}) {
    // The quotes around the id in the "new workspace" entry keep an empty id visible in the log.
    return {.groups = std::move(groups),
            .activeId = std::move(activeId),
            .currentOrgId = std::move(currentOrgId),
            .onSelect = [this](const std::string& id) { log.push_back("workspace " + id); },
            .onSelectOrg = [this](const std::string& id) { log.push_back("org " + id); },
            .onNew = [this](const std::string& id) { log.push_back("new workspace in '" + id + "'"); },
            .onNewOrganization = [this] { log.push_back("new organization"); }};
  }
};

// Compares the whole transcript, so an extra, missing or misplaced text fails as well. "New
// organization" is expected in each case but the unnamed group, even with no groups at all.
TEST(WorkspaceSwitcher, ListsGroupsRowsAndCreateEntries) {
  struct Case {
    const char* name;
    std::vector<OrgGroup> groups;
    std::vector<std::string> expected;
  };
  std::vector<Case> cases{
      {"no organization: one unnamed group",
       {unnamed},
       {"Render farm", "2 machines running", "Archive", "Paused", "--", "New workspace"}},
      {"an owner's organization without workspaces",
       {emptyOwned},
       {"Difference Works", "New workspace", "No workspace yet", "Make one with New workspace", "--",
        "New organization"}},
      {"a member's organization without workspaces",
       {emptyShared},
       {"Looms Ltd", "Nothing shared yet", "An owner chooses what you can use", "--", "New organization"}},
      {"two organizations in the given order",
       {engines, memberOf},
       {"Analytical Engines", "New workspace", "Render farm", "2 machines running", "Archive", "Paused", "--",
        "Looms Ltd", "Lab", "No machines", "--", "New organization"}},
      {"no groups at all", {}, {"--", "New organization"}},
  };
  for (auto& c : cases) {
    Calls calls;
    auto popover = calls.popover(c.groups);
    // The host builds the view through this function, so the popover has to live as long as the
    // host does.
    HeadlessHost h([&] { return View(popover); }, {400, 600});
    EXPECT_EQ(transcript(h), c.expected) << c.name;
  }
}

// Each case clicks one label in a fresh popover. Placeholder rows report their organization,
// workspace rows their workspace, and the create entry the organization it stands under.
TEST(WorkspaceSwitcher, EveryChoiceHandsItsIdToItsAction) {
  struct Case {
    std::vector<OrgGroup> groups;
    Query clicked;
    std::string expected;
  };
  std::vector<Case> cases{
      {{engines}, Query::label("Archive"), "workspace ws-2"},
      {{engines, emptyOwned}, Query::label("No workspace yet"), "org org-2"},
      {{engines, emptyShared}, Query::label("Nothing shared yet"), "org org-3"},
      {{emptyOwned}, Query::label("New workspace"), "new workspace in 'org-2'"},
      {{unnamed}, Query::label("New workspace"), "new workspace in ''"},
      {{engines}, Query::label("New organization"), "new organization"},
  };
  for (auto& c : cases) {
    Calls calls;
    auto popover = calls.popover(c.groups);
    HeadlessHost h([&] { return View(popover); }, {400, 600});
    ASSERT_TRUE(h->click(c.clicked)) << c.clicked.value;
    // Comparing the entire log proves that exactly one callback ran, not merely that the expected
    // one did.
    EXPECT_EQ(calls.log, std::vector<std::string>{c.expected}) << c.clicked.value;
  }
}

// Covers the choice between the active workspace and the current organization. For "gone" with
// org-1 no row is chosen: the id matches no workspace, and org-1 has workspaces, so it has no
// placeholder row to select.
TEST(WorkspaceSwitcher, OnlyTheRowOnScreenCarriesTheCheck) {
  struct Case {
    std::optional<std::string> activeId, currentOrgId;
    std::vector<std::string> selected;  // labels of the rows drawn as chosen
  };
  std::vector<Case> cases{
      {"ws-2", "org-1", {"Archive"}},
      {std::nullopt, "org-1", {}},
      {std::nullopt, "org-2", {"No workspace yet"}},
      // A workspace on screen outranks the empty organization even when that organization is current.
      {"ws-1", "org-2", {"Render farm"}},
      {"gone", "org-1", {}},
  };
  for (auto& c : cases) {
    Calls calls;
    auto popover = calls.popover({engines, emptyOwned}, c.activeId, c.currentOrgId);
    HeadlessHost h([&] { return View(popover); }, {400, 600});
    testing::Pixels px(h);
    for (auto label : {"Render farm", "Archive", "No workspace yet"}) {
      auto rows = buttons(h, label);
      // The popover stands alone here, without a switch row behind it, so each label must belong
      // to exactly one button.
      ASSERT_EQ(rows.size(), 1u) << label;
      auto row = &rows.front();
      bool chosen = std::ranges::count(c.selected, std::string(label)) > 0;
      // The choice is checked in three independent places: the node's selected flag, the
      // accessibility value and the drawn background.
      EXPECT_EQ(row->selected, chosen) << label;
      EXPECT_EQ(row->accessibilityValue.value_or("").ends_with("selected"), chosen) << label;
      // The chosen row is filled with the outline colour; the others show the popover through.
      EXPECT_EQ(px.at(row->frame.x + 3, row->frame.y + row->frame.height / 2),
                hex(light(chosen ? pal().base300 : pal().base200)))
          << label;
    }
  }
}

// Running maps to success, quiet to warning and no state to base300, so a workspace without a
// state still gets a dot.
TEST(WorkspaceSwitcher, DotsFollowTheWorkspaceState) {
  struct Case {
    std::optional<Dot> dot;
    Color expected;
  };
  for (auto c : {Case{Dot::running, pal().success}, Case{Dot::quiet, pal().warning},
                 Case{std::nullopt, pal().base300}}) {
    HeadlessHost h(
        [&] { return workspaceSwitch({.title = "Render farm", .subtitle = "", .dot = c.dot}, [] {}); },
        {240, 60});
    auto dots = h->findAll(Query::role("shape"));
    // The dot is found by its 8 by 8 frame alone; resizing it in the view means changing this test
    // too.
    auto dot = std::ranges::find_if(dots, [](auto& s) { return s.frame.width == 8 && s.frame.height == 8; });
    // Must stop here when no dot is found, since the next check dereferences the iterator.
    ASSERT_NE(dot, dots.end());
    EXPECT_EQ(hex(*dot->color), hex(light(c.expected)));
    // An empty subtitle leaves the title alone in the row.
    EXPECT_EQ(h->findAll(Query::role("text")).size(), 1u);
  }
}

// A sidebar with its state and a log of its callbacks. The binding and the callbacks point into
// this object, so it must not be copied or moved once built, and it has to outlive the host that
// shows its page.
struct SidebarWorld {
  AppTab selection = AppTab::workspace;
  Sidebar sidebar;
  std::vector<std::string> log;

  SidebarWorld() {
    sidebar.selection = Binding<AppTab>::to(selection);
    sidebar.groups = {engines, emptyShared};
    sidebar.switchRow =
        SwitchRowLabel{.title = "Render farm", .subtitle = "Analytical Engines", .dot = Dot::running};
    sidebar.activeWorkspaceId = "ws-1";
    sidebar.currentOrgId = "org-1";
    sidebar.orgHeading = "Analytical Engines";
    sidebar.name = "Ada Lovelace";
    sidebar.email = "ada@example.com";
    sidebar.onSelectWorkspace = [this](const std::string& id) { log.push_back("workspace " + id); };
    sidebar.onSelectOrg = [this](const std::string& id) { log.push_back("org " + id); };
    sidebar.onNewWorkspace = [this](const std::string& id) { log.push_back("new workspace in " + id); };
    sidebar.onNewOrganization = [this] { log.push_back("new organization"); };
  }
  // The sidebar is copied into the view on each build, so tests adjust its fields before they
  // create the host. The spacer fills the rest of the width and keeps the sidebar at the left.
  View page() { return HStack(0, VAlign::center, View(sidebar), Spacer()); }
};

// Runs the popover inside the sidebar, with a fresh world per case so that the log holds just that
// case's choice. The text "New organization" serves as the sign that the popover is open.
TEST(WorkspaceSwitcher, SwitchRowOpensItAndEveryChoiceClosesItFirst) {
  struct Case {
    Query clicked;
    std::string expected;
  };
  for (auto& c : std::vector<Case>{{Query::label("Archive"), "workspace ws-2"},
                                   {Query::label("Nothing shared yet"), "org org-3"},
                                   {Query::label("New workspace"), "new workspace in org-1"},
                                   {Query::label("New organization"), "new organization"}}) {
    SidebarWorld w;
    HeadlessHost h([&] { return w.page(); }, {1280, 800});
    EXPECT_FALSE(h->find(Query::text("New organization"))) << "closed at first";
    // Taken while the popover is closed: once open, its own "Render farm" row would make a second
    // button with this label.
    auto row = buttons(h, "Render farm");
    ASSERT_EQ(row.size(), 1u);
    clickAt(h, row.front());
    auto popover = h->find(Query::text("New organization"));
    ASSERT_TRUE(popover) << "opens on the switch row";
    EXPECT_GT(popover->frame.y, row.front().frame.y + row.front().frame.height) << "opens below the row";
    ASSERT_TRUE(h->click(c.clicked)) << c.clicked.value;
    h.settle();
    EXPECT_EQ(w.log, std::vector<std::string>{c.expected});
    EXPECT_FALSE(h->find(Query::text("New organization"))) << c.clicked.value;
  }
}

// Round 0 closes with a click at (900, 400), away from the sidebar, and round 1 with a second
// click on the switch row. Opening again in round 1 also shows that the first closing left the row
// usable.
TEST(WorkspaceSwitcher, ClickingOutsideOrTheRowAgainCloses) {
  SidebarWorld w;
  HeadlessHost h([&] { return w.page(); }, {1280, 800});
  for (int round = 0; round < 2; ++round) {
    auto switchRow = buttons(h, "Render farm").front();
    clickAt(h, switchRow);
    ASSERT_TRUE(h->find(Query::text("New organization")));
    if (round == 0) {
      h->handle(MouseDown{{900, 400}});
      h->handle(MouseUp{{900, 400}});
      h.settle();
    } else {
      // The stored node is reused because the row has not moved; the click has to close the
      // popover without opening it again.
      clickAt(h, switchRow);
    }
    EXPECT_FALSE(h->find(Query::text("New organization"))) << round;
  }
  // Closing without a choice must not reach any action in either round.
  EXPECT_TRUE(w.log.empty());
}

// Without a switch row the page list moves up to the mark. The expected top is 32 + 36 + 16 = 84,
// where 36 is the mark row's 28 plus 4 above and 4 below.
TEST(WorkspaceSwitcher, WithoutASwitchRowThePagesFollowTheMark) {
  SidebarWorld w;
  w.sidebar.switchRow.reset();
  HeadlessHost h([&] { return w.page(); }, {1280, 800});
  EXPECT_FALSE(h->find(Query::label("Render farm")));
  auto mark = h->find(Query::text("Quarro"));
  auto pages = buttons(h, "Workspace");
  ASSERT_EQ(pages.size(), 1u);
  auto first = std::optional(pages.front());
  ASSERT_TRUE(mark && first);
  // The mark row is 28 high with 4 above and below; the list starts 16 lower.
  EXPECT_NEAR(first->frame.y, 32 + 36 + 16, 0.5);
}

// Guards the lazy building of rows: the limits below stay far under 5000, so building the whole
// list would fail them at once.
TEST(WorkspaceSwitcher, FiveThousandWorkspacesBuildAScreenfulOfRowsAndScroll) {
  SidebarWorld w;
  OrgGroup many{"org-1", "Analytical Engines", true, {}};
  for (int i = 0; i < 5000; ++i)
    many.workspaces.push_back(
        {"ws-" + std::to_string(i), "Workspace " + std::to_string(i), Dot::quiet, "Paused"});
  w.sidebar.groups = {many, memberOf};
  HeadlessHost h([&] { return w.page(); }, {1280, 800});
  clickAt(h, buttons(h, "Render farm").front());
  auto rows = [&] {
    std::size_t n = 0;
    // The trailing space matters: it counts "Workspace 12" but not the sidebar's own "Workspace"
    // page.
    for (auto& t : h->findAll(Query::role("text")))
      if (t.text.starts_with("Workspace ")) ++n;
    return n;
  };
  // The popover keeps to the window and builds only what shows there: about 16 rows of 46 points.
  auto first = h->find(Query::text("Workspace 0"));
  ASSERT_TRUE(first);
  EXPECT_LT(rows(), 30u);
  EXPECT_LT(h->allNodes().size(), 600u);
  // "Lab" belongs to the second group, after all 5000 rows, so finding it now would mean that rows
  // off screen had been built.
  EXPECT_FALSE(h->find(Query::text("Lab")));

  // Scrolled to its end: the last workspace, the other organization and New organization, still few rows.
  h->scroll(Query::text("Workspace 0"), -1e6);
  // The list is about 5000 × 46 = 230,000 points long, so the scroll of a million overshoots and
  // has to stop at the end.
  EXPECT_TRUE(h->find(Query::text("Workspace 4999")));
  EXPECT_FALSE(h->find(Query::text("Workspace 0")));
  EXPECT_LT(rows(), 30u);
  auto last = h->find(Query::text("New organization"));
  ASSERT_TRUE(last);
  EXPECT_LE(last->frame.maxY(), 800);
  // Row 4990 is the tenth from the end and so among the rows on screen. Clicking it shows that
  // rows built after scrolling carry their own id.
  ASSERT_TRUE(h->click(Query::label("Workspace 4990")));
  h.settle();
  EXPECT_EQ(w.log, std::vector<std::string>{"workspace ws-4990"});
}

// Writes one picture per appearance and compares no pixels; it fails only when the popover's row
// is missing or a file can't be written.
TEST(WorkspaceSwitcher, Showcase) {
  SidebarWorld w;
  w.sidebar.groups = {engines, emptyOwned, memberOf};
  auto dir = std::filesystem::path(QUARRO_BINARY_DIR) / "showcase";
  std::filesystem::create_directories(dir);
  for (auto [appearance, name] :
       {std::pair{Appearance::light, "light"}, std::pair{Appearance::dark, "dark"}}) {
    HeadlessHost h([&] { return w.page(); }, {1280, 800}, appearance);
    clickAt(h, buttons(h, "Render farm").front());
    ASSERT_TRUE(h->writePng((dir / (std::string("shell-switcher-") + name + ".png")).string(), 1));
  }
}

}  // namespace
}  // namespace quarro::app
