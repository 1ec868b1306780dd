// The sidebar: which pages it lists, which are inert or faded, that choosing one switches the page, and
// the account row. Renders build/<preset>/showcase/shell-sidebar-{light,dark}.png to look at.
#include <gtest/gtest.h>

#include <filesystem>

#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"

#include "design/tests/DesignTestSupport.hpp"
#include "shell/Sidebar.hpp"

namespace quarro::app {
namespace {

using namespace platform::ui;

// The sidebar around a minimal page, with what the user did readable from outside. Its callbacks
// hold `this`, so it must stay where it was made and outlive the host; the tests declare it before
// the host for that reason.
struct SidebarWorld {
  AppTab selection = AppTab::workspace;
  Sidebar sidebar;
  int signOuts = 0;

  SidebarWorld() {
    sidebar.orgHeading = "Analytical Engines";
    sidebar.name = "Ada Lovelace";
    sidebar.email = "ada@example.com";
    sidebar.onSignOut = [this] { ++signOuts; };
  }
  // The selection lives in view state, as the main window keeps it, and is mirrored into `selection`.
  View page() {
    return Component(
        [this](BuildContext& ctx) {
          // `selection` is the starting value of the state, so the tests set it before they create
          // the host.
          auto chosen = ctx.state(selection);
          // The binding goes onto a copy, which leaves the configured `sidebar` untouched between
          // builds.
          auto side = sidebar;
          // Choosing writes twice: to the view state, from which the page draws itself, and to the
          // plain field, which a test can read without going through the view.
          side.selection = Binding<AppTab>([chosen] { return chosen.get(); },
                                           [this, chosen](AppTab t) {
                                             chosen.set(t);
                                             selection = t;
                                           });
          // The content repeats the chosen page's title, so that title can be found twice: in the
          // sidebar and here. Searches by text have to tell the two apart.
          return HStack(0, VAlign::center, View(side),
                        Text(std::string(title(chosen.get()))).fillWidth().fillHeight());
        },
        "SidebarPage");
  }
};

TEST(Sidebar, ChoosingAPageSwitchesTheSelection) {
  SidebarWorld w;
  HeadlessHost h([&] { return w.page(); }, {1280, 800});
  // The page shown at the start comes last, so every click in the list has to move the selection.
  for (auto tab : {AppTab::machines, AppTab::people, AppTab::settings, AppTab::workspace}) {
    ASSERT_TRUE(h->click(Query::label(std::string(title(tab))))) << title(tab);
    h.settle();
    EXPECT_EQ(w.selection, tab) << title(tab);
  }
  EXPECT_TRUE(h->find(Query::text("Analytical Engines")).has_value());
  h->click(Query::label("Sign out"));
  EXPECT_EQ(w.signOuts, 1);
}

TEST(Sidebar, InertItemsIgnoreClicksAndFadedOnesStillSelect) {
  struct Case {
    bool noOrganization, scopedInert, workspaceInert;
    AppTab clicked;
    bool selects;
    double opacity;
  };
  for (auto c : {
           // With an organization, scopedInert stops Jobs and workspaceInert stops the workspace
           // row, while Billing still selects with both set; all three keep full opacity. Without
           // an organization the rows fade to 0.4, yet fading alone does not block: the workspace
           // row selects and Machines, being scoped, does not.
           Case{false, true, false, AppTab::jobs, false, 1},
           Case{false, false, true, AppTab::workspace, false, 1},
           Case{false, true, true, AppTab::billing, true, 1},
           Case{true, true, false, AppTab::workspace, true, 0.4},
           Case{true, true, false, AppTab::machines, false, 0.4},
       }) {
    SidebarWorld w;
    // No case clicks Settings, so the selection can equal the clicked page only if the click took
    // effect.
    w.selection = AppTab::settings;
    w.sidebar.noOrganization = c.noOrganization;
    w.sidebar.scopedInert = c.scopedInert;
    w.sidebar.workspaceInert = c.workspaceInert;
    HeadlessHost h([&] { return w.page(); }, {1280, 800});
    auto label = std::string(title(c.clicked));
    auto node = h->find(Query::label(label));
    ASSERT_TRUE(node) << label;
    EXPECT_DOUBLE_EQ(node->opacity, c.opacity) << label;
    h->click(Query::label(label));
    h.settle();
    EXPECT_EQ(w.selection == c.clicked, c.selects) << label;
  }
}

// The chosen page's title is medium unless the page is inert, faded or not: the ink of "Jobs" chosen and not
// chosen, in the same colour either way, tells the weight.
TEST(Sidebar, TheChosenPagesTitleIsMediumUnlessInert) {
  // Adds up how far each pixel of the title's frame is from white. White adds 0, black 765 and the
  // grey 0x808080 adds 765 - 3 * 128 = 381, so thicker strokes in the same colour give a larger
  // sum.
  auto ink = [](bool noOrganization, bool scopedInert, AppTab selected) {
    SidebarWorld w;
    w.selection = selected;
    w.sidebar.noOrganization = noOrganization;
    w.sidebar.scopedInert = scopedInert;
    HeadlessHost h([&] { return w.page(); }, {1280, 800});
    std::optional<Rect> frame;
    // When Jobs is chosen the content shows the same word; only the text that starts within the
    // sidebar's width counts.
    for (const auto& n : h->findAll(Query::text("Jobs")))
      if (n.role == "text" && n.frame.x < Sidebar::width) frame = n.frame;
    EXPECT_TRUE(frame);
    // A fatal assertion returns nothing and cannot be used in a lambda with a result, hence the
    // plain check and this return. 0L keeps the return type equal to that of `sum`.
    if (!frame) return 0L;
    testing::Pixels pixels(h);
    long sum = 0;
    for (double y = frame->y; y < frame->y + frame->height; ++y)
      for (double x = frame->x; x < frame->x + frame->width; ++x) {
        auto c = pixels.at(x, y);
        sum += 3 * 255 - long(c >> 16 & 0xff) - long(c >> 8 & 0xff) - long(c & 0xff);
      }
    return sum;
  };
  struct Case {
    const char* name;
    bool noOrganization, scopedInert, heavierWhenChosen;
  };
  // The inert case asks for equal sums, not merely close ones: choosing an inert page must change
  // nothing that counts inside the title's frame.
  for (auto c : {Case{"faded", true, false, true}, Case{"inert", false, true, false}}) {
    const long chosen = ink(c.noOrganization, c.scopedInert, AppTab::jobs);
    // Settings is chosen here only so that Jobs is not; the measured title is still "Jobs".
    const long other = ink(c.noOrganization, c.scopedInert, AppTab::settings);
    if (c.heavierWhenChosen)
      EXPECT_GT(chosen, other) << c.name;
    else
      EXPECT_EQ(chosen, other) << c.name;
  }
}

TEST(Sidebar, WithoutAnOrganizationNoHeadingAndNoPeople) {
  SidebarWorld w;
  w.sidebar.noOrganization = true;
  // With no name to show, the account row falls back to the word "Account", checked below.
  w.sidebar.name = "";
  HeadlessHost h([&] { return w.page(); }, {1280, 800});
  EXPECT_FALSE(h->find(Query::text("Analytical Engines")).has_value());
  EXPECT_FALSE(h->find(Query::label("People")).has_value());
  EXPECT_FALSE(h->find(Query::label("Billing")).has_value());
  EXPECT_TRUE(h->find(Query::text("Account")).has_value());
}

TEST(Sidebar, Showcase) {
  SidebarWorld w;
  w.selection = AppTab::machines;
  auto dir = std::filesystem::path(QUARRO_BINARY_DIR) / "showcase";
  std::filesystem::create_directories(dir);
  // A fresh host for each appearance. The test checks only that the picture could be written; how
  // it looks is for a person to judge.
  for (auto [appearance, name] :
       {std::pair{Appearance::light, "light"}, std::pair{Appearance::dark, "dark"}}) {
    HeadlessHost h([&] { return w.page(); }, {1280, 800}, appearance);
    ASSERT_TRUE(h->writePng((dir / (std::string("shell-sidebar-") + name + ".png")).string(), 1));
  }
}

}  // namespace
}  // namespace quarro::app
