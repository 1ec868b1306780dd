// App-defined modifiers: plain ones, and ones that read an app-defined theme from the environment where the
// modified view stands, presented content included.
#include <gtest/gtest.h>

#include "Shown.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"
#include "quarro/platform/ui/ViewModifier.hpp"

namespace quarro::platform::ui {
namespace {

// An app's theme struct, its own environment key.
struct Palette {
  Color surface;
  Color line;
  using Value = Palette;
  static Palette defaultValue() { return {Color::white(), Color::gray()}; }
};

ViewModifier card() {
  return ViewModifier([](View content, const Environment& env) {
    auto& palette = env.get<Palette>();
    return content.padding(10)
        .background(palette.surface, RoundedRectangle(8))
        .border(palette.line, 2, RoundedRectangle(8));
  });
}

ViewModifier tagged(std::string id) {
  return ViewModifier([id](View content) { return content.padding(4).accessibilityIdentifier(id); });
}

// The fill and outline colours of the card around the text `text`: the first two shapes at its corner (a
// sheet that holds the card draws its own behind them).
std::vector<Rgba> shapesAround(HeadlessHost& h, const std::string& text) {
  auto t = h->find(Query::text(text));
  EXPECT_TRUE(t) << text;
  std::vector<Rgba> out;
  for (auto& s : h->findAll(Query::role("shape")))
    if (t && s.frame.x == t->frame.x - 10 && s.frame.y == t->frame.y - 10 && out.size() < 2)
      out.push_back(*s.color);
  return out;
}

TEST(ViewModifier, AppModifierReadsTheAppThemeWhereItStands) {
  Palette dark{Color::black(), Color::red()};
  Shown sheet;
  HeadlessHost h(
      [&] {
        return VStack(20, Text("plain").modifier(card()),
                      VStack(Text("themed").modifier(card()), Button("Open", [&] {
                                                                sheet.value = true;
                                                              }).sheet(sheet.value.binding(), [] {
                        return Text("in sheet").modifier(card());
                      })).environment<Palette>(dark));
      },
      {400, 300});
  auto white = Color::white().resolve(Appearance::light), gray = Color::gray().resolve(Appearance::light);
  auto black = Color::black().resolve(Appearance::light), red = Color::red().resolve(Appearance::light);
  EXPECT_EQ(shapesAround(h, "plain"), (std::vector<Rgba>{white, gray}));
  EXPECT_EQ(shapesAround(h, "themed"), (std::vector<Rgba>{black, red}));
  // Presented content keeps the presenter's theme.
  h->click(Query::text("Open"));
  h.settle();
  EXPECT_EQ(shapesAround(h, "in sheet"), (std::vector<Rgba>{black, red}));
}

TEST(ViewModifier, PlainModifierWrapsTheView) {
  HeadlessHost h(
      [] { return Text("label").modifier(tagged("tag")).frame(200, 100, Alignment::topLeading()); },
      {200, 100});
  auto n = h->find(Query::identifier("tag"));
  ASSERT_TRUE(n);
  EXPECT_EQ(n->text, "label");
  EXPECT_EQ(n->frame.x, 4);
  EXPECT_EQ(n->frame.y, 4);
}

}  // namespace
}  // namespace quarro::platform::ui
