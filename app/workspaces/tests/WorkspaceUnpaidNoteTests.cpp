// The unpaid-workspace note: its heading per refused action and name, and its one button opening the checkout
// link or calling the page's fallback, every time it is pressed.
#include <gtest/gtest.h>

#include "design/OpenUrlAction.hpp"
#include "design/Palette.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"
#include "workspaces/WorkspaceUnpaidNote.hpp"

namespace quarro::app {
namespace {

using namespace platform::ui;
using Then = WorkspacePayment::Then;

TEST(WorkspaceUnpaidNote, HeadingAndExplanation) {
  struct Case {
    Then then;
    std::optional<std::string> name;
    std::string heading, explanation;
  };
  // The name is trimmed, "  Lab \n" giving "Lab", and a blank name counts as no name. The resume
  // case has a usable name and still gets the general heading, because there only the explanation
  // depends on the action.
  for (auto& c : std::vector<Case>{
           {Then::attach, "  Lab \n", "Lab is waiting for a card", "Add one, then attach the machine again."},
           {Then::attach, std::nullopt, "This workspace is waiting for a card",
            "Add one, then attach the machine again."},
           {Then::attach, " \t", "This workspace is waiting for a card",
            "Add one, then attach the machine again."},
           {Then::resume, "Lab", "This workspace is waiting for a card", "Add one, then resume the machine."},
       }) {
    // There is no checkout link here and the fallback does nothing, as this test never presses the
    // button.
    WorkspaceUnpaidNote note{{c.then, std::nullopt}, c.name, [] {}};
    EXPECT_EQ(note.heading(), c.heading);
    EXPECT_EQ(note.explanation(), c.explanation);
    // Palette colours resolve to different values per appearance, so the note is drawn once in
    // each and compared with the colours resolved for that same appearance.
    for (auto appearance : {Appearance::light, Appearance::dark}) {
      HeadlessHost h([&] { return View(note).modifier(paletteTheme()); }, {600, 120}, appearance);
      auto& p = Palette::standard();
      auto heading = h->find(Query::text(c.heading));
      auto explanation = h->find(Query::text(c.explanation));
      // Stops before the colour checks below dereference a text that was not found.
      ASSERT_TRUE(heading && explanation) << c.heading;
      EXPECT_EQ(heading->color, p.shortage.resolve(appearance));
      EXPECT_EQ(explanation->color, p.muted.resolve(appearance));
      // The card's background spans the window; the button stands on the inner surface.
      std::vector<Rgba> fills;
      // Gathers the fill of each drawn shape, so the two backgrounds can be looked up without
      // relying on drawing order or on how many shapes there are.
      for (auto& s : h->findAll(Query::role("shape"))) fills.push_back(*s.color);
      EXPECT_NE(std::ranges::find(fills, p.shortageBg.resolve(appearance)), fills.end());
      EXPECT_NE(std::ranges::find(fills, p.base100.resolve(appearance)), fills.end());
    }
  }
}

TEST(WorkspaceUnpaidNote, ButtonOpensTheCheckoutOrCallsTheFallbackEachTime) {
  struct Case {
    std::optional<std::string> checkout;
    std::vector<std::string> opened;
    int fallbacks;
  };
  // With a link, two presses open it twice and leave the fallback alone; without one, two presses
  // call the fallback twice and open nothing.
  for (auto& c :
       std::vector<Case>{{"https://pay.example/checkout/ws-1",
                          {"https://pay.example/checkout/ws-1", "https://pay.example/checkout/ws-1"},
                          0},
                         {std::nullopt, {}, 2}}) {
    // Both records are declared before the host because the closures inside it write to them by
    // reference.
    int fallbacks = 0;
    std::vector<std::string> opened;
    HeadlessHost h(
        [&] {
          // The view's own environment supplies an OpenUrlAction that records the link, which
          // keeps the press from reaching the window's opener, checked empty at the end.
          return View(WorkspaceUnpaidNote{{Then::attach, c.checkout}, "Lab", [&] { ++fallbacks; }})
              .environment<OpenUrlAction>([&](const std::string& url) { opened.push_back(url); })
              .modifier(paletteTheme());
        },
        {600, 120});
    auto button = h->find(Query::role("button"));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text, "Add a card");
    EXPECT_TRUE(button->enabled);
    EXPECT_EQ(button->frame.height, 32);
    // In a window 600 wide the button must end at 584, which leaves a margin of 16.
    EXPECT_EQ(button->frame.maxX(), 600 - 16);   // natural size at the trailing edge
    EXPECT_TRUE(h->find(Query::role("image")));  // the card symbol
    // The second press shows that the note does not disable itself or use up its link after the
    // first.
    h->click(Query::role("button"));
    h->click(Query::role("button"));
    h.settle();
    EXPECT_EQ(opened, c.opened);
    EXPECT_EQ(fallbacks, c.fallbacks);
    EXPECT_TRUE(h.openedURLs().empty());  // not through the window's own opener
  }
}

}  // namespace
}  // namespace quarro::app
