// How text looks once painted: the five weights grow darker, and underlined runs (or a whole underlined
// text) carry a line under their glyphs.
#include <gtest/gtest.h>

#include "PngPixels.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::platform::ui {
namespace {

// Puts black text on an opaque white ground, so any darkness in the picture comes from the glyphs.
// The background is applied after the frame and therefore fills all of the 400 by 60 area, not
// just the text. That size matches the window the callers open; a larger window would leave pixels
// outside the white ground, and those would count as ink.
View onWhite(View v) {
  return v.foregroundColor(Color::black())
      .padding(10)
      .frame(400, 60, Alignment::topLeading())
      .background(Color::white());
}

// Sums the darkness of the whole picture: a black pixel adds 255, a white one 0, and a
// half-covered edge pixel something in between, so slightly thicker strokes still raise the total.
// At 400 by 60 the sum stays at or below 6,120,000, well inside an int.
int inkOf(const PngPixels& p) {
  int ink = 0;
  for (int y = 0; y < p.height(); ++y)
    for (int x = 0; x < p.width(); ++x) ink += 255 - p.grey(x, y);
  return ink;
}

// The longest row of dark pixels, across the whole picture.
int longestDarkRow(const PngPixels& p) {
  int best = 0;
  for (int y = 0; y < p.height(); ++y)
    for (int x = 0, run = 0; x < p.width(); ++x) {
      // A single lighter pixel sets the run back to zero, and the run also restarts with each row,
      // so a dark row end never joins the start of the next one.
      run = p.grey(x, y) < 128 ? run + 1 : 0;
      best = std::max(best, run);
    }
  return best;
}

// Each weight is compared with the one before it, and the comparison is strict, so two weights
// painted with the same face would fail. Starting from 0 also makes the lightest weight prove that
// it draws something.
TEST(TextLook, WeightsFromLightToHeavyAddInk) {
  int previous = 0;
  for (auto weight : {FontWeight::light, FontWeight::regular, FontWeight::medium, FontWeight::semibold,
                      FontWeight::bold, FontWeight::heavy}) {
    HeadlessHost h([weight] { return onWhite(Text("Weighted words").font(Font::system(28, weight))); },
                   {400, 60});
    int ink = inkOf(PngPixels(h));
    EXPECT_GT(ink, previous) << int(weight);
    previous = ink;
  }
}

// The run sets only a weight, while size 28 comes from the font of the whole text. Equal heights
// show that the size was inherited; the greater width shows that the weight took effect, since a
// dropped weight would leave the heights equal too.
TEST(TextLook, WeightOfARunKeepsTheInheritedSize) {
  auto measure = [](std::optional<FontWeight> weight) {
    TextRun run{"Sized"};
    run.weight = weight;
    HeadlessHost h([run] { return onWhite(Text(std::vector<TextRun>{run}).font(Font::system(28))); },
                   {400, 60});
    return h->find(Query::text("Sized"))->frame;
  };
  auto plain = measure(std::nullopt), heavy = measure(FontWeight::heavy);
  EXPECT_EQ(plain.height, heavy.height);
  EXPECT_GT(heavy.width, plain.width);
}

TEST(TextLook, UnderlineDrawsALineUnderTheText) {
  struct Case {
    std::string name;
    std::function<View()> text;
    bool underlined;
  };
  TextRun underlinedRun{"underlined words"};
  underlinedRun.underline = true;
  for (auto& c : std::vector<Case>{
           {"plain", [] { return Text("underlined words"); }, false},
           {"modifier", [] { return Text("underlined words").underline(); }, true},
           {"run", [=] { return Text(std::vector<TextRun>{underlinedRun}); }, true},
           {"link",
            [] {
              // This run never turns underline on, so the line must come from its link address
              // alone.
              return Text(std::vector<TextRun>{{"underlined words", {}, {}, false, "https://a.example"}});
            },
            true},
       }) {
    HeadlessHost h([&] { return onWhite(c.text().font(Font::system(20))); }, {400, 60});
    // The laid-out width scales both limits. For a text 150 wide, an underline must give an
    // unbroken dark row of more than 135 pixels, while plain glyphs, broken by the gaps between
    // strokes, must stay below 45.
    auto width = h->find(Query::text("underlined words"))->frame.width;
    int row = longestDarkRow(PngPixels(h));
    if (c.underlined)
      EXPECT_GT(row, width * 0.9) << c.name;
    else
      EXPECT_LT(row, width * 0.3) << c.name;
  }
}

TEST(TextLook, RoundedClipKeepsTheTopsOfTallGlyphs) {
  // Code in a rounded box (a card, a code line) looks as it does in a square one: the tops of "[" and "{"
  // are not cut, at fractional positions too.
  for (double shift : {0.0, 0.25, 0.5, 0.75}) {
    SCOPED_TRACE(shift);
    // Paints the same code line with the given clip. The first spacer is 10 + shift high, which
    // moves the text down by a fraction of a pixel. Box and surroundings are both white, so the
    // rounded corners change no pixel by themselves, and a difference between two pictures means
    // that glyph ink was lost or altered.
    auto picture = [shift](Shape clip) {
      HeadlessHost h(
          [=] {
            return VStack({Spacer().frame(10, 10 + shift),
                           Text("{ [\"mcpServers\"] } ld")
                               .font(Font::system(12).monospaced())
                               .foregroundColor(Color::black())
                               .padding(8)
                               .background(Color::white())
                               .clipShape(clip),
                           Spacer()})
                .frame(240, 60, Alignment::topLeading())
                .background(Color::white());
          },
          {240, 60});
      return PngPixels(h);
    };
    auto square = picture(Rectangle()), rounded = picture(RoundedRectangle(8));
    int differing = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = 12; x < 228; ++x) differing += square.at(x, y) != rounded.at(x, y);
    EXPECT_EQ(differing, 0);
  }
}

}  // namespace
}  // namespace quarro::platform::ui
