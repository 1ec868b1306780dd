// Page headers, section titles, tinted badges, the avatar's initials and picture, and the logo tile.
#include "DesignTestSupport.hpp"
#include "design/Avatar.hpp"
#include "design/LogoMark.hpp"
#include "design/PageHeader.hpp"
#include "design/SectionTitle.hpp"
#include "design/TintedBadge.hpp"
#include "quarro/platform/ui/Published.hpp"

namespace quarro::app {
namespace {

using namespace testing;

// A switch the page can watch: turning it on makes the host rebuild and bring in the avatar.
class Shown : public ObservableObject {
 public:
  Published<bool> value{*this, false};
};

// The name is used unless it is empty, and then the email. In "jean-luc  picard riker" the hyphen
// does not split, the double space adds no empty piece and the third piece is ignored, giving JP.
// A dot splits names too, and É is taken as one letter although it is several bytes. "@." yields
// no letter, yet being non-empty it still keeps the email from being used.
TEST(Avatar, InitialsFollowTheAlgorithm) {
  struct Case {
    std::string name, email, initials;
  };
  for (auto& c : std::vector<Case>{
           {"vad ziviradu", "", "VZ"},  // the first letters of the first two pieces
           {"", "first.last@example.com", "FL"},
           {"", "", "?"},
           {"   ", "first.last@example.com", "?"},  // a name of spaces is not empty: no fallback
           {"cher", "c@x.io", "C"},
           {"jean-luc  picard riker", "", "JP"},
           {"élodie.o'neil", "", "ÉO"},
           {"@.", "a@b", "?"},
           {"ß x", "", "SSX"},  // upper case may be longer than the letter
       })
    EXPECT_EQ(Avatar::initials(c.name, c.email), c.initials) << c.name << " / " << c.email;
}

TEST(Avatar, LoadsAPictureOrShowsTheInitialsCircle) {
  struct Case {
    std::optional<std::string> url;
    bool picture;  // a loaded picture instead of the initials
    // Counts requests made to the host, so a picture that turns out to be missing counts as well.
    int loads;
  };
  // Width and height are both 2, so the pixel buffer must hold exactly four entries.
  auto bitmap = std::make_shared<Bitmap>();
  bitmap->width = bitmap->height = 2;
  bitmap->pixels.assign(4, 0xFF00FF00);
  // No address, an empty one and text that is no address must not cause a request at all. A proper
  // address with nothing behind it causes one request and then falls back to the initials.
  for (auto& c : std::vector<Case>{{std::nullopt, false, 0},
                                   {"", false, 0},
                                   {"not a url", false, 0},
                                   {"https://cdn.example/missing.png", false, 1},
                                   {"https://cdn.example/ada.png", true, 1}}) {
    Shown shown;  // placed once the host knows its pictures
    HeadlessHost h(
        [&] {
          // Pictures can be registered only once the host exists. An empty view until then keeps
          // the avatar from asking for its picture too early, which would make the last case fail.
          return *shown.value ? View(Avatar{"ada lovelace", "", c.url, 40}).modifier(paletteTheme()) : View();
        },
        {100, 100});
    h.images["https://cdn.example/ada.png"] = bitmap;
    shown.value = true;
    h.settle();
    h.settle();
    EXPECT_EQ(h.imageLoads, c.loads) << c.url.value_or("(none)");
    // Initials and picture exclude each other, so the text must be present exactly when no picture
    // was loaded.
    EXPECT_EQ(h->find(Query::text("AL")).has_value(), !c.picture) << c.url.value_or("(none)");
    if (!c.picture) {
      // A 40-point avatar centred in a 100-point window starts at (100 - 40) / 2 = 30 on both
      // axes.
      auto circle = shapesAt(h, Rect{30, 30, 40, 40});
      ASSERT_EQ(circle.size(), 1u);
      EXPECT_EQ(circle[0].color, light(pal().base300));
      EXPECT_EQ(node(h, Query::text("AL")).color, light(pal().content));
    }
  }
}

// Stacks the headings in a frame as wide as the window, so the right edge of the page is at x =
// 500 and the gaps can be read from the text frames.
TEST(Headings, PageHeaderSectionTitleAndBadge) {
  HeadlessHost h(
      [] {
        return VStack(20, HAlign::leading,
                      PageHeaderRow{"Workspaces", "Cloud desktops of this organization", Text("New")},
                      SectionTitle{"Machines", std::nullopt, pal().primary, ui::Font::system(17)},
                      SectionTitle{"Files", "The shared folder", std::nullopt, TypeScale::heading()},
                      TintedBadge{"Owner", pal().info})
            .frame(500, 400, Alignment::topLeading())
            .modifier(paletteTheme());
      },
      {500, 400});
  auto title = node(h, Query::text("Workspaces")),
       subtitle = node(h, Query::text("Cloud desktops of this organization"));
  EXPECT_EQ(title.color, light(pal().content));
  EXPECT_EQ(subtitle.color, light(pal().muted));
  EXPECT_EQ(subtitle.frame.y, title.frame.maxY() + 4);
  // The action stands at the right, on the title's first baseline.
  auto action = node(h, Query::text("New"));
  EXPECT_EQ(action.frame.maxX(), 500);
  // The action's text is smaller than the title's. Sharing a baseline puts its top below the
  // title's top and its bottom above the title's bottom, hence the strict comparisons on both
  // sides.
  EXPECT_GT(action.frame.y, title.frame.y);
  EXPECT_LT(action.frame.maxY(), title.frame.maxY());
  EXPECT_EQ(node(h, Query::text("Machines")).color, light(pal().primary));
  auto files = node(h, Query::text("Files")), line = node(h, Query::text("The shared folder"));
  EXPECT_EQ(line.frame.y, files.frame.maxY() + 6);
  EXPECT_EQ(line.color, light(pal().muted));
  auto badge = node(h, Query::text("Owner"));
  EXPECT_EQ(badge.color, light(pal().info));
  // The capsule reaches 8 points past the text on the left and right and 4 above and below, so it
  // is 16 wider and 8 higher than the text.
  auto capsule =
      shapesAt(h, Rect{badge.frame.x - 8, badge.frame.y - 4, badge.frame.width + 16, badge.frame.height + 8});
  ASSERT_EQ(capsule.size(), 1u);
  // One colour serves twice: at full strength for the text and at 15% for the capsule behind it.
  EXPECT_EQ(capsule[0].color, light(pal().info.opacity(0.15)));
}

// Checks sizes and colours in the laid-out tree first, then the painted pixels, since the tree
// cannot tell whether the artwork's shape is really cut out.
TEST(LogoMark, TileAndMarkSizes) {
  for (auto appearance : {Appearance::light, Appearance::dark}) {
    HeadlessHost h([] { return View(LogoMark{100}).modifier(paletteTheme()); }, {200, 200}, appearance);
    auto tile = h->findAll(Query::role("shape"));
    // The tile must be the only plain shape; the mark is found by its identifier instead.
    ASSERT_EQ(tile.size(), 1u);
    EXPECT_EQ(tile[0].frame, (Rect{50, 50, 100, 100}));
    EXPECT_EQ(tile[0].color, pal().neutral.resolve(appearance));
    auto mark = node(h, Query::identifier("LogoMark"));
    // The mark takes 62 of the tile's 100 points, leaving (100 - 62) / 2 = 19 on each side, and 50
    // + 19 = 69.
    EXPECT_EQ(mark.frame, (Rect{69, 69, 62, 62}));
    EXPECT_EQ(mark.color, pal().primary.resolve(appearance));
    // The artwork is drawn in the accent colour, only its shape showing.
    Pixels px(h);
    // The mark spans 69 to 131 in y, so 78 lies 9 points below its top edge. The second sample, at
    // the exact centre, must show the tile's colour through the mark.
    EXPECT_EQ(px.at(100, 78), hex(pal().primary.resolve(appearance)));   // the top of the ring
    EXPECT_EQ(px.at(100, 100), hex(pal().neutral.resolve(appearance)));  // its hole
  }
}

}  // namespace
}  // namespace quarro::app
