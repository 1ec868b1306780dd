// The palette's values in both appearances, its one-time making, the stored appearance choice and the palette
// reaching every view below the root, presented ones included.
#include <thread>

#include "DesignTestSupport.hpp"
#include "design/AppTheme.hpp"
#include "quarro/platform/defaults/DefaultsStore.hpp"
#include "quarro/platform/ui/Published.hpp"

namespace quarro::app {
namespace {

using namespace testing;

// Compares every listed colour with written-out values, so changing one in the palette means
// changing its row here too. The name only labels a failure.
TEST(Palette, ResolvesEachColourPerAppearance) {
  auto& p = Palette::standard();
  struct Case {
    const char* name;
    Color color;
    std::uint32_t light, dark;
  };
  for (auto& c : std::vector<Case>{{"base100", p.base100, 0xF8F4E6, 0x1A1A1A},
                                   {"base200", p.base200, 0xFBFAF5, 0x222222},
                                   {"base300", p.base300, 0xE6DFCC, 0x383838},
                                   {"neutral", p.neutral, 0xF0EAD8, 0x141414},
                                   {"logoTile", p.logoTile, 0x1F1B16, 0x1A1A1A},
                                   {"logoTileText", p.logoTileText, 0xA3A3A3, 0xA3A3A3},
                                   {"content", p.content, 0x1F1B16, 0xF5F5F5},
                                   {"muted", p.muted, 0x5A5247, 0xA3A3A3},
                                   {"subtle", p.subtle, 0x7A7163, 0x717171},
                                   {"primary", p.primary, 0xD7263D, 0xD7263D},
                                   {"primaryContent", p.primaryContent, 0xFFFFFF, 0xF5F5F5},
                                   {"success", p.success, 0x047857, 0x36D399},
                                   {"warning", p.warning, 0xB45309, 0xFBBD23},
                                   {"info", p.info, 0x0369A1, 0x38BDF8},
                                   {"error", p.error, 0xDC2626, 0xF87272},
                                   {"shortage", p.shortage, 0xC2410C, 0xFB923C},
                                   {"runningBg", p.runningBg, 0xD1FAE5, 0x0D2A1F},
                                   {"pausedBg", p.pausedBg, 0xFEF3C7, 0x2E2305},
                                   {"provisioningBg", p.provisioningBg, 0xE0F2FE, 0x06222C},
                                   {"deletingBg", p.deletingBg, 0xFEE2E2, 0x2C0A0F},
                                   {"shortageBg", p.shortageBg, 0xFFEDD5, 0x2A1505},
                                   {"boostText", p.boostText, 0x7E22CE, 0xC084FC},
                                   {"boostSurface", p.boostSurface, 0xF3E8FF, 0x1E1030},
                                   {"infoSurface", p.infoSurface, 0xE0F2FE, 0x0D2630},
                                   {"infoText", p.infoText, 0x0369A1, 0x3ABFF8}}) {
    EXPECT_EQ(light(c.color), Rgba::hex(c.light)) << c.name;
    EXPECT_EQ(dark(c.color), Rgba::hex(c.dark)) << c.name;
    EXPECT_EQ(light(c.color).a, 1) << c.name;
  }
}

// All threads must get the address of the same object, which shows that racing first calls do not
// make several palettes.
TEST(Palette, MadeOnceEvenWhenFirstTouchedFromManyThreads) {
  // Sized before the threads start, so no slot moves while they run. Each thread writes only its
  // own slot and therefore needs no lock.
  std::vector<const Palette*> seen(8);
  std::vector<std::thread> threads;
  // The index is captured by value, because the loop moves on while the thread may still be
  // starting.
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = &Palette::standard(); });
  // Joining has to come before the comparison; it is what makes the threads' writes visible here.
  for (auto& t : threads) t.join();
  for (auto* p : seen) EXPECT_EQ(p, seen[0]);
}

// Holds whether the sheet is up; the button sets it and the sheet is presented through its
// binding.
class SheetModel : public ObservableObject {
 public:
  Published<bool> sheet{*this, false};
};

// Switches one page from light to dark and then opens a sheet on it, checking that text which
// names no colour gets the theme's in each place.
TEST(Palette, FollowsTheAppearanceOnScreenAndReachesPresentedViews) {
  SheetModel model;
  const Palette* before = &Palette::standard();
  HeadlessHost h(
      [&] {
        // The second text takes its colour from a bare environment that no theme has touched. The
        // colour carries both appearances and is resolved when drawn, so it still turns to the
        // dark value after the switch below.
        return VStack(Text("plain"), Text("content").foregroundColor(palette(Environment{}).content),
                      Button("Open", [&] { model.sheet = true; })
                          .sheet(model.sheet.binding(), [] { return Text("in sheet"); }))
            .modifier(paletteTheme());
      },
      {300, 200});
  // Plain text takes the palette's text colour without naming it.
  EXPECT_EQ(node(h, Query::text("plain")).color, Rgba::hex(0x1F1B16));
  h->setAppearance(Appearance::dark);
  h.settle();
  EXPECT_EQ(node(h, Query::text("plain")).color, Rgba::hex(0xF5F5F5));
  EXPECT_EQ(node(h, Query::text("content")).color, Rgba::hex(0xF5F5F5));
  h->click(Query::text("Open"));
  h.settle();
  // The sheet's text names no colour, so the dark value can only have come from the root's theme
  // being carried into the presented view.
  EXPECT_EQ(node(h, Query::text("in sheet")).color, Rgba::hex(0xF5F5F5));
  // A change of appearance resolves the same palette differently and does not replace it, so
  // addresses taken earlier still hold.
  EXPECT_EQ(&Palette::standard(), before);
}

// The custom palette is a copy with a single colour changed, so the shared standard one stays
// untouched for other tests.
TEST(Palette, AnotherPaletteSetAtTheRootReachesComponentsBelow) {
  Palette custom = Palette::standard();
  custom.content = Color::rgb(0x123456);
  HeadlessHost h([&] { return Text("x").foregroundColor(Color::red()).modifier(paletteTheme(custom)); },
                 {100, 50});
  // A colour set on the view itself wins over the text colour the theme supplies.
  EXPECT_EQ(node(h, Query::text("x")).color, light(Color::red()));
  HeadlessHost h2(
      [&] {
        // The palette is looked up from the environment at this point in the tree, so the
        // component gets the one set above it and not the standard one.
        return EnvironmentReader(
                   [](const Environment& env) { return Text("y").foregroundColor(palette(env).content); })
            .modifier(paletteTheme(custom));
      },
      {100, 50});
  EXPECT_EQ(node(h2, Query::text("y")).color, Rgba::hex(0x123456));
}

// Separates parsing, which reports an unknown word as nothing, from reading the stored choice,
// which always settles on a theme.
TEST(AppTheme, RawValuesAndStoredChoice) {
  EXPECT_EQ(allAppThemes, (std::array{AppTheme::system, AppTheme::light, AppTheme::dark}));
  struct Case {
    std::optional<std::string> stored;
    std::optional<AppTheme> parsed;
    AppTheme applied;
  };
  // Words match exactly: a capital letter, a leading space or an empty string parses to nothing
  // and is applied as system. The last row stores nothing at all and must end the same way.
  for (auto& c : std::vector<Case>{{"system", AppTheme::system, AppTheme::system},
                                   {"light", AppTheme::light, AppTheme::light},
                                   {"dark", AppTheme::dark, AppTheme::dark},
                                   {"Dark", std::nullopt, AppTheme::system},
                                   {" dark", std::nullopt, AppTheme::system},
                                   {"", std::nullopt, AppTheme::system},
                                   {std::nullopt, std::nullopt, AppTheme::system}}) {
    platform::defaults::DefaultsStore store;
    if (c.stored) {
      EXPECT_EQ(appThemeFromRaw(*c.stored), c.parsed) << *c.stored;
      ASSERT_TRUE(store.setString("quarro.theme", *c.stored));
    }
    EXPECT_EQ(storedAppTheme(store), c.applied) << c.stored.value_or("(nothing)");
  }
  // Writing a theme out and parsing it again must return the same theme, otherwise a saved choice
  // would be lost on the next read.
  for (auto theme : allAppThemes) EXPECT_EQ(appThemeFromRaw(rawValue(theme)), theme);
  // Another type under the key is as good as nothing.
  platform::defaults::DefaultsStore store;
  ASSERT_TRUE(store.setInteger("quarro.theme", 2));
  EXPECT_EQ(storedAppTheme(store), AppTheme::system);
}

// Follows the store through a valid change, an unknown word and a removal, recording each
// preference handed to the callback.
TEST(AppTheme, ApplierFollowsTheStoredValueAndRedrawsWhatIsOnScreen) {
  platform::defaults::DefaultsStore store;
  ASSERT_TRUE(store.setString("quarro.theme", "light"));
  // The host starts dark while the store says light, so the light text colour checked first proves
  // that the applier acts on the stored value without waiting for a change.
  HeadlessHost h([] { return Text("t").modifier(paletteTheme()); }, {100, 50}, Appearance::dark);
  // Declared outside the block so that it outlives the applier and can be inspected after the
  // applier is gone.
  std::vector<AppearancePreference> applied;
  {
    // Records every call before acting on it. Anything but dark is shown as light here, system
    // included, since the host has no system setting of its own to consult.
    AppThemeApplier applier(store, [&](AppearancePreference preference) {
      applied.push_back(preference);
      h->setAppearance(preference == AppearancePreference::dark ? Appearance::dark : Appearance::light);
    });
    h.settle();
    EXPECT_EQ(node(h, Query::text("t")).color, Rgba::hex(0x1F1B16));
    ASSERT_TRUE(store.setString("quarro.theme", "dark"));
    h.settle();
    EXPECT_EQ(node(h, Query::text("t")).color, Rgba::hex(0xF5F5F5));
    // An unknown word and a missing key both come out as system. Each write is still reported,
    // which is why system stands twice at the end of the expected list.
    ASSERT_TRUE(store.setString("quarro.theme", "Dark"));
    ASSERT_TRUE(store.remove("quarro.theme"));
  }
  // The applier was destroyed at the end of the block, so this write must add no fifth entry.
  ASSERT_TRUE(store.setString("quarro.theme", "light"));  // no longer followed
  EXPECT_EQ(applied, (std::vector{AppearancePreference::light, AppearancePreference::dark,
                                  AppearancePreference::system, AppearancePreference::system}));
}

}  // namespace
}  // namespace quarro::app
